// The one activity indicator of every screen: twelve spokes fading round a centre, drawn across
// the whole size it is given (the stock indicator pads a small size down to a dot).
// `size` is the diameter (the small control size is 16); `color` tints the spokes (white on a
// coloured button). It turns while `running` and draws nothing otherwise. The turn runs on the
// render thread, so it keeps turning while the main thread is busy.
import QtQuick
import Harrowlight

Item {
    id: spinner

    property real size: 16
    property color color: DS.colors.textSecondary2
    property bool running: true

    implicitWidth: size
    implicitHeight: size

    // The side it draws across: its size, or less when laid out smaller.
    readonly property real diameter: Math.max(0, Math.min(width, height))
    readonly property int spokeCount: 12

    Item {
        id: wheel
        objectName: "spinnerWheel"
        anchors.centerIn: parent
        width: spinner.diameter
        height: spinner.diameter
        visible: spinner.running

        Repeater {
            model: spinner.spokeCount
            delegate: Item {
                required property int index
                width: wheel.width
                height: wheel.height
                rotation: index * 360 / spinner.spokeCount
                Rectangle {
                    // The spoke runs from 44 % of the radius to the rim; at least a pixel and a half wide.
                    readonly property real thickness: Math.max(1.5, spinner.diameter * 0.1)
                    x: (wheel.width - thickness) / 2
                    y: 0
                    width: thickness
                    height: spinner.diameter * 0.28
                    radius: thickness / 2
                    antialiasing: true
                    color: spinner.color
                    // The leading spoke is full, the ones behind it fade out.
                    opacity: 1 - 0.75 * (spinner.spokeCount - 1 - index) / (spinner.spokeCount - 1)
                }
            }
        }

        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.running && spinner.visible
        }
    }
}
