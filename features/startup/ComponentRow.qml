// A row of the app-extensions tab: the owning app's icon, the component's name, its owner and
// what it does, its kind, "由系统管理" and the button to the login-items settings. Read only.
import QtQuick
import Harrowlight

Item {
    id: row
    property var component: ({})
    property var vm: null

    implicitHeight: Math.max(31, identity.implicitHeight, managed.implicitHeight) + 24
    height: implicitHeight

    Row {
        x: 30
        width: row.width - 60
        anchors.verticalCenter: parent.verticalCenter

        Row {
            id: identity
            width: parent.width - 132 - 112 - 104
            spacing: 12
            anchors.verticalCenter: parent.verticalCenter
            AppIcon {
                path: row.component.ownerPath
                size: 31
                anchors.verticalCenter: parent.verticalCenter
            }
            Column {
                width: identity.width - 31 - 12
                spacing: 2
                anchors.verticalCenter: parent.verticalCenter
                ElidedText {
                    objectName: "componentName"
                    width: parent.width
                    text: row.component.name
                    font: DS.font(14, Font.DemiBold)
                    color: DS.colors.textPrimary
                }
                ElidedText {
                    objectName: "componentSubtitle"
                    width: parent.width
                    text: row.component.subtitle
                    font: DS.font(10.5, Font.Medium)
                    color: DS.colors.textMuted
                }
            }
        }
        ElidedText {
            objectName: "componentKind"
            width: 132
            text: row.component.kind
            font: DS.font(11.5, Font.DemiBold)
            color: DS.colors.brand
            anchors.verticalCenter: parent.verticalCenter
        }
        // Kept clear of the next column on both sides, as the column title above it; a longer
        // translation ("Vom System verwaltet") goes on two lines.
        Text {
            id: managed
            objectName: "componentManaged"
            width: 112
            leftPadding: 6
            rightPadding: 6
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: L.t("由系统管理")
            font: DS.font(11.5, Font.Medium)
            color: DS.colors.textMuted
            anchors.verticalCenter: parent.verticalCenter
        }
        Item {
            width: 104
            height: 22
            anchors.verticalCenter: parent.verticalCenter
            StartupBorderedButton {
                objectName: "systemSettingsButton"
                title: "系统设置"
                maximumWidth: parent.width
                onClicked: row.vm.openLoginItemSettings()
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: DS.colors.border3
    }
}
