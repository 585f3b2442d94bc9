// A modal question of the smart scan screen with its buttons in order; a cancel-role button
// and any other dismissal report `dismissed` as well as the button itself.
import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Harrowlight

Dialog {
    id: alert
    property string message
    // [{text, name, role: "destructive" | "cancel" | "default"}]
    property var buttons: []
    signal buttonClicked(int index)
    signal dismissed()

    property bool answered: false

    modal: true
    width: 420
    padding: 22
    topPadding: 20
    anchors.centerIn: Overlay.overlay
    closePolicy: Popup.CloseOnEscape

    Overlay.modal: Rectangle { color: Qt.rgba(0.1, 0.12, 0.16, 0.28) }

    onOpened: answered = false
    onClosed: if (!answered) dismissed()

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
        objectName: "confirmationTitle"
        topPadding: 22
        leftPadding: 22
        rightPadding: 22
        text: alert.title
        font: DS.font(15, Font.Bold)
        color: DS.colors.textPrimary
        wrapMode: Text.Wrap
    }

    contentItem: Text {
        objectName: "confirmationMessage"
        text: alert.message
        wrapMode: Text.Wrap
        font: DS.font(13, Font.Medium)
        color: DS.colors.textSecondary
        lineHeight: 1.2
    }

    footer: Item {
        implicitHeight: row.implicitHeight + 22
        AlertButtons {
            id: row
            x: 22
            width: parent.width - 44
            rightToLeft: false
            Repeater {
                model: alert.buttons
                delegate: AlertButton {
                    required property var modelData
                    required property int index
                    objectName: modelData.name
                    title: modelData.text
                    primary: index === 0
                    destructive: modelData.role === "destructive"
                    onClicked: {
                        alert.answered = true;
                        alert.close();
                        alert.buttonClicked(index);
                    }
                }
            }
        }
    }
}
