// A statistic tile of the overview: icon tile, figure and label; a click opens its feature.
import QtQuick
import Qt5Compat.GraphicalEffects
import Harrowlight

Item {
    id: tile
    property string screen
    property string value
    property string label
    property color accent: DS.colors.textPrimary
    readonly property bool hovering: pointer.hovered
    signal activated()

    height: body.height

    Rectangle {
        id: body
        width: parent.width
        height: content.implicitHeight + 30
        radius: 14
        color: tile.hovering ? DS.colors.rowHover : "white"
        border.width: 1
        border.color: DS.colors.border
        layer.enabled: true
        layer.effect: DropShadow {
            color: Qt.rgba(0x3c / 255, 0x5a / 255, 0x96 / 255, 0.07)
            radius: 12
            samples: 25
            verticalOffset: 6
            transparentBorder: true
        }

        Column {
            id: content
            x: 15
            y: 15
            width: parent.width - 30
            spacing: 10
            IconTile {
                screen: tile.screen
                size: 32
            }
            Column {
                spacing: 2
                Text {
                    objectName: "tileValue"
                    text: tile.value
                    font: DS.font(20, Font.Bold)
                    color: tile.accent
                }
                Text {
                    objectName: "tileLabel"
                    text: L.t(tile.label)
                    font: DS.font(12, Font.Medium)
                    color: DS.colors.textMuted
                }
            }
        }
    }

    HoverHandler { id: pointer }
    TapHandler { onTapped: tile.activated() }
}
