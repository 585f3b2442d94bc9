// A modal alert in the program's look: title, message and up to two buttons, the first of
// which is the default answer and may be destructive. While it is open nothing beneath it takes
// a click; it closes through its buttons or Escape, never by a click beside it, and either button
// closes it after its signal has been handled. While `busy` the kit's spinner turns before the
// message (work under way that the alert will answer when it ends).
import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Harrowlight

Dialog {
    id: alert
    property string message
    property string messageName: ""
    property bool busy: false
    property string primaryText
    property bool primaryDestructive: false
    property string primaryName: ""
    property string secondaryText: ""
    property string secondaryName: ""
    signal primaryClicked()
    signal secondaryClicked()

    modal: true
    closePolicy: Popup.CloseOnEscape
    width: 380
    padding: 22
    topPadding: 20
    anchors.centerIn: Overlay.overlay

    Overlay.modal: Rectangle { color: Qt.rgba(0.1, 0.12, 0.16, 0.28) }

    background: Rectangle {
        objectName: "alertCard"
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

    contentItem: Item {
        implicitHeight: Math.max(messageText.implicitHeight, alert.busy ? busySpinner.height + 2 : 0)
        Spinner {
            id: busySpinner
            objectName: alert.busy ? "alertSpinner" : ""
            visible: alert.busy
            running: alert.busy
            size: 16
            y: 1
        }
        Text {
            id: messageText
            objectName: alert.messageName
            x: alert.busy ? busySpinner.width + 10 : 0
            width: parent.width - x
            text: alert.message
            wrapMode: Text.Wrap
            font: DS.font(13, Font.Medium)
            color: DS.colors.textSecondary
            lineHeight: 1.2
            textFormat: Text.PlainText
        }
    }

    footer: Item {
        implicitHeight: buttons.implicitHeight + 22
        AlertButtons {
            id: buttons
            x: 22
            width: parent.width - 44

            AlertButton {
                objectName: alert.primaryName
                title: alert.primaryText
                primary: true
                destructive: alert.primaryDestructive
                onClicked: {
                    alert.primaryClicked();
                    alert.close();
                }
            }
            AlertButton {
                objectName: alert.secondaryName
                visible: alert.secondaryText.length > 0
                title: alert.secondaryText
                onClicked: {
                    alert.secondaryClicked();
                    alert.close();
                }
            }
        }
    }
}
