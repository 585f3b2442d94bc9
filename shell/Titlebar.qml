// The 48-pt title strip: product name, our own close and minimize buttons, dragged by its
// background.
import QtQuick
import Harrowlight

Rectangle {
    id: titlebar
    property var window: null

    height: 48
    gradient: Gradient {
        GradientStop { position: 0; color: DS.hex("#fafbfc") }
        GradientStop { position: 1; color: DS.hex("#eef1f5") }
    }

    DragHandler {
        target: null
        onActiveChanged: if (active && titlebar.window) titlebar.window.startSystemMove()
    }

    Text {
        objectName: "titlebarTitle"
        anchors.centerIn: parent
        text: L.t("Harrowlight")
        font: DS.font(14, Font.DemiBold)
        color: DS.colors.textSecondary2
    }

    // Close and minimize, centred on the strip's middle line; no zoom, no full screen.
    Row {
        id: windowButtons
        x: 20
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        readonly property bool hovered: buttonsHover.hovered
        HoverHandler { id: buttonsHover }

        Repeater {
            model: [
                { name: "close", fill: "#ff5f57", edge: "#e0443e", mark: "×" },
                { name: "minimize", fill: "#febc2e", edge: "#dea123", mark: "−" }
            ]
            delegate: Rectangle {
                required property var modelData
                objectName: modelData.name + "Button"
                width: 12
                height: 12
                radius: 6
                color: DS.hex(modelData.fill)
                border.width: 0.5
                border.color: DS.hex(modelData.edge)
                Text {
                    anchors.centerIn: parent
                    visible: windowButtons.hovered
                    text: modelData.mark
                    font: DS.font(10, Font.Bold)
                    color: Qt.rgba(0, 0, 0, 0.55)
                }
                TapHandler {
                    onTapped: {
                        if (!titlebar.window)
                            return;
                        if (modelData.name === "close")
                            titlebar.window.close();
                        else
                            titlebar.window.showMinimized();
                    }
                }
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: DS.colors.borderStrong
    }
}
