// The on/off switch of settings and startup rows. It never flips itself: `action` must change
// the value the caller passes in as `isOn`.
import QtQuick
import Qt5Compat.GraphicalEffects
import Harrowlight

Item {
    id: root

    property bool isOn: false
    property bool isInteractive: true
    property bool compact: false
    property color tint: DS.colors.brand
    property string accessibilityLabel: ""
    property var action: null

    readonly property real trackWidth: compact ? 38 : 52
    readonly property real trackHeight: compact ? 20 : 28
    readonly property real knobSize: compact ? 16 : 22
    readonly property real knobMargin: compact ? 2 : 3

    implicitWidth: trackWidth
    implicitHeight: trackHeight
    opacity: isInteractive ? 1 : 0.68
    // Not interactive: the pointer passes through.
    enabled: isInteractive

    Accessible.role: Accessible.CheckBox
    Accessible.name: accessibilityLabel
    Accessible.description: L.t(isOn ? "已开启" : "已关闭")
    Accessible.checkable: true
    Accessible.checked: isOn
    Accessible.onPressAction: activate()

    function activate() {
        if (isInteractive && typeof action === "function")
            action()
    }

    Rectangle {
        id: track
        objectName: "track"
        width: root.trackWidth
        height: root.trackHeight
        radius: height / 2
        color: root.isOn ? root.tint : DS.hex("#e4e7eb")
        Behavior on color { ColorAnimation { duration: 160; easing.type: Easing.InOutQuad } }
    }

    DropShadow {
        anchors.fill: knob
        source: knob
        horizontalOffset: 0
        verticalOffset: 1
        radius: 3
        samples: 7
        color: Qt.rgba(0, 0, 0, 0.12)
    }

    Rectangle {
        id: knob
        objectName: "knob"
        width: root.knobSize
        height: root.knobSize
        radius: width / 2
        color: "white"
        y: root.knobMargin
        x: root.isOn ? root.trackWidth - root.knobMargin - root.knobSize : root.knobMargin
        Behavior on x { NumberAnimation { duration: 160; easing.type: Easing.InOutQuad } }
    }

    MouseArea {
        anchors.fill: parent
        enabled: root.isInteractive
        onClicked: root.activate()
    }
}
