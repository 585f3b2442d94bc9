// The uninstaller's one result alert: title, message, the closing button and, when the
// outcome asks for them, "在 Finder 中显示" and "前往系统设置".
import QtQuick
import QtQuick.Controls
import Harrowlight

Popup {
    id: alert
    property var model: null

    objectName: "uninstallAlert"
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: 420
    padding: 22
    visible: model ? model.hasAlert : false

    Overlay.modal: Rectangle { color: Qt.rgba(0.1, 0.12, 0.16, 0.28) }
    background: Rectangle { radius: 14; color: "white"; border.width: 1; border.color: DS.colors.border }

    contentItem: FocusScope {
        focus: true
        implicitHeight: column.implicitHeight
        Keys.onEscapePressed: alert.model.alertClose()

        Column {
            id: column
            width: parent.width
            spacing: 10
            Text {
                objectName: "alertTitle"
                width: column.width
                text: alert.model ? alert.model.alertTitle : ""
                font: DS.font(15, Font.Bold)
                color: DS.colors.textPrimary
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "alertMessage"
                width: column.width
                text: alert.model ? alert.model.alertMessage : ""
                font: DS.font(13, Font.Medium)
                color: DS.colors.textSecondary
                wrapMode: Text.Wrap
                lineHeight: 1.2
                textFormat: Text.PlainText
            }
            Item {
                width: column.width
                height: buttons.implicitHeight + 6
                AlertButtons {
                    id: buttons
                    y: 6
                    width: parent.width
                    AlertButton {
                        objectName: "alertCloseButton"
                        title: alert.model ? alert.model.alertCloseTitle : ""
                        primary: true
                        onClicked: alert.model.alertClose()
                    }
                    AlertButton {
                        objectName: "alertRevealButton"
                        visible: alert.model ? alert.model.alertReveals : false
                        title: L.t("在 Finder 中显示")
                        onClicked: alert.model.alertReveal()
                    }
                    AlertButton {
                        objectName: "alertSettingsButton"
                        visible: alert.model ? alert.model.alertOpensSettings : false
                        title: L.t("前往系统设置")
                        onClicked: alert.model.alertOpenSettings()
                    }
                }
            }
        }
    }
}
