// A modal alert in the program's look: title, message and up to two buttons, the first of
// which may be destructive.
import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Harrowlight

Dialog {
    id: alert
    property string message
    property string primaryText
    property bool primaryDestructive: false
    property string primaryName: ""
    property string secondaryText: ""
    property string secondaryName: ""
    signal primaryClicked()
    signal secondaryClicked()

    modal: true
    width: 380
    padding: 22
    topPadding: 20
    anchors.centerIn: parent

    Overlay.modal: Rectangle { color: Qt.rgba(0.1, 0.12, 0.16, 0.28) }

    background: Rectangle {
        radius: 14
        color: "white"
        border.width: 1
        border.color: DS.colors.border
        layer.enabled: true
        layer.effect: DropShadow {
            color: Qt.rgba(0, 0, 0, 0.16)
            radius: 24
            samples: 49
            verticalOffset: 10
            transparentBorder: true
        }
    }

    header: Text {
        topPadding: 22
        leftPadding: 22
        rightPadding: 22
        text: alert.title
        font: DS.font(15, Font.Bold)
        color: DS.colors.textPrimary
        wrapMode: Text.Wrap
    }

    contentItem: Text {
        text: alert.message
        wrapMode: Text.Wrap
        font: DS.font(13, Font.Medium)
        color: DS.colors.textSecondary
        lineHeight: 1.2
    }

    footer: Item {
        implicitHeight: buttons.implicitHeight + 22
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 22
            spacing: 10
            layoutDirection: Qt.RightToLeft

            Rectangle {
                objectName: alert.primaryName
                width: primaryLabel.implicitWidth + 32
                height: 32
                radius: 9
                color: alert.primaryDestructive ? DS.colors.danger : DS.colors.brand
                Text {
                    id: primaryLabel
                    anchors.centerIn: parent
                    text: alert.primaryText
                    font: DS.font(13, Font.DemiBold)
                    color: "white"
                }
                TapHandler { onTapped: alert.primaryClicked() }
            }
            Rectangle {
                objectName: alert.secondaryName
                visible: alert.secondaryText.length > 0
                width: secondaryLabel.implicitWidth + 32
                height: 32
                radius: 9
                color: "white"
                border.width: 1
                border.color: DS.colors.border
                Text {
                    id: secondaryLabel
                    anchors.centerIn: parent
                    text: alert.secondaryText
                    font: DS.font(13, Font.DemiBold)
                    color: DS.colors.textSecondary
                }
                TapHandler { onTapped: alert.secondaryClicked() }
            }
        }
    }
}
