// A question before an action: its title (always shown), message, the action and "取消".
// Any button, and Escape, closes it through `cancelled` or `confirmed`.
import QtQuick
import QtQuick.Controls
import Harrowlight

Popup {
    id: dialog
    property string title
    property string message
    property string actionTitle
    property bool destructive: false
    property bool shown: false
    signal confirmed()
    signal cancelled()

    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: 400
    padding: 22
    visible: shown

    Overlay.modal: Rectangle { color: Qt.rgba(0.1, 0.12, 0.16, 0.28) }
    background: Rectangle { radius: 14; color: "white"; border.width: 1; border.color: DS.colors.border }

    contentItem: FocusScope {
        focus: true
        implicitHeight: column.implicitHeight
        Keys.onEscapePressed: dialog.cancelled()

        Column {
            id: column
            width: parent.width
            spacing: 10
            Text {
                objectName: dialog.objectName + "Title"
                width: column.width
                text: L.t(dialog.title)
                font: DS.font(15, Font.Bold)
                color: DS.colors.textPrimary
                wrapMode: Text.Wrap
            }
            Text {
                objectName: dialog.objectName + "Message"
                width: column.width
                text: dialog.message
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
                        objectName: dialog.objectName + "Action"
                        title: L.t(dialog.actionTitle)
                        primary: !dialog.destructive
                        destructive: dialog.destructive
                        onClicked: dialog.confirmed()
                    }
                    AlertButton {
                        objectName: dialog.objectName + "Cancel"
                        title: L.t("取消")
                        onClicked: dialog.cancelled()
                    }
                }
            }
        }
    }
}
