// The square tick box of selectable list rows. A picture only: the row around it takes the click.
import QtQuick
import Harrowlight

Item {
    id: root

    property bool checked: false
    property real size: 18
    property real cornerRadius: 5
    property color checkedColor: DS.colors.brand
    property bool partial: false
    property bool disabled: false

    readonly property bool showsTick: checked
    readonly property bool showsBar: partial && !checked

    implicitWidth: size
    implicitHeight: size
    opacity: disabled ? 0.5 : 1

    Rectangle {
        id: box
        anchors.centerIn: parent
        width: root.size
        height: root.size
        radius: root.cornerRadius
        color: root.disabled ? DS.colors.border2 : ((root.checked || root.partial) ? root.checkedColor : "white")
    }

    // Stroked along the box's outline, centred on its edge.
    RoundedOutline {
        id: outline
        objectName: "outline"
        anchors.centerIn: parent
        visible: !root.checked && !root.partial
        margin: 2
        width: root.size + 2 * margin
        height: root.size + 2 * margin
        radius: root.cornerRadius
        lineWidth: 1.5
        color: DS.colors.checkboxUncheckedBorder
    }

    Checkmark {
        id: tick
        objectName: "tick"
        anchors.fill: parent
        visible: root.showsTick
        color: "white"
        lineWidth: 0.15 * root.size
        markSize: 0.6 * root.size
    }

    Rectangle {
        id: bar
        objectName: "bar"
        anchors.centerIn: parent
        visible: root.showsBar
        width: 0.5 * root.size
        height: 0.14 * root.size
        radius: height / 2
        color: "white"
    }
}
