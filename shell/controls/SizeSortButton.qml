// The size column's sort-direction toggle: the up arrow in the accent colour means smallest
// first, the down arrow largest first. A click flips `ascending`.
import QtQuick
import QtQuick.Controls.Basic
import Harrowlight

Item {
    id: root

    property bool ascending: false
    property bool disabled: false

    readonly property color primaryColor: ascending ? DS.colors.brand : DS.colors.textMuted2
    readonly property color secondaryColor: ascending ? DS.colors.textMuted2 : DS.colors.brand
    readonly property string tooltip: L.t(ascending ? "按大小从小到大" : "按大小从大到小")

    implicitWidth: 25
    implicitHeight: 24
    opacity: disabled ? 0.35 : 1

    Accessible.role: Accessible.Button
    Accessible.name: L.t("大小排序")
    Accessible.description: L.t(ascending ? "从小到大" : "从大到小")
    Accessible.onPressAction: flip()

    function flip() {
        if (!disabled)
            ascending = !ascending
    }

    // Two separately coloured arrows stand in for one two-layer symbol.
    Row {
        anchors.centerIn: parent
        spacing: -5
        Text {
            objectName: "upArrow"
            text: DS.symbol("arrow.up")
            font.family: DS.symbolFontFamily
            font.pixelSize: 14
            color: root.primaryColor
        }
        Text {
            objectName: "downArrow"
            text: DS.symbol("arrow.down")
            font.family: DS.symbolFontFamily
            font.pixelSize: 14
            color: root.secondaryColor
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        enabled: !root.disabled
        hoverEnabled: true
        onClicked: root.flip()
    }

    ToolTip.visible: mouse.containsMouse
    ToolTip.text: tooltip
    ToolTip.delay: 500
}
