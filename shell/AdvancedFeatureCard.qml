// A card of the advanced hub: gradient icon tile, the tool's title and two lines about it. A
// description longer than its two lines is cut with "…" and shown whole on hover.
import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Harrowlight

Item {
    id: card
    property string screen
    property string icon
    property string desc
    property color start
    property color end
    readonly property bool hovering: pointer.hovered
    signal activated()

    height: 108

    Rectangle {
        id: body
        anchors.fill: parent
        radius: 16
        objectName: "cardBody"
        // The faint brand tint already laid over white: animating towards a translucent blue
        // would pass through a half-transparent card that lets the hub show through.
        color: card.hovering ? Qt.tint("white", Qt.rgba(DS.colors.brand.r, DS.colors.brand.g, DS.colors.brand.b, 0.025)) : "white"
        border.width: card.hovering ? 1.4 : 1
        border.color: card.hovering ? Qt.rgba(DS.colors.brand.r, DS.colors.brand.g, DS.colors.brand.b, 0.78) : DS.colors.border
        Behavior on color { ColorAnimation { duration: 140; easing.type: Easing.OutQuad } }
        Behavior on border.color { ColorAnimation { duration: 140; easing.type: Easing.OutQuad } }
        layer.enabled: true
        layer.effect: DropShadow {
            color: Qt.rgba(0, 0, 0, card.hovering ? 0.085 : 0.045)
            radius: card.hovering ? 12 : 8
            samples: 25
            verticalOffset: card.hovering ? 7 : 4
            transparentBorder: true
            Behavior on verticalOffset { NumberAnimation { duration: 140; easing.type: Easing.OutQuad } }
            Behavior on radius { NumberAnimation { duration: 140; easing.type: Easing.OutQuad } }
        }

        Row {
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 14

            Item {
                width: 44
                height: 44
                DiagonalGradient {
                    id: iconTile
                    objectName: "cardIconTile"
                    anchors.fill: parent
                    radius: 12
                    startColor: card.start
                    endColor: card.end
                    layer.enabled: true
                    layer.effect: DropShadow {
                        color: Qt.rgba(card.end.r, card.end.g, card.end.b, 0.28)
                        radius: 6
                        samples: 13
                        verticalOffset: 3
                        transparentBorder: true
                    }
                }
                Text {
                    anchors.centerIn: parent
                    text: DS.symbol(card.icon)
                    font.family: DS.symbolFontFamily
                    font.pixelSize: 22
                    color: "white"
                }
            }

            Column {
                width: parent.width - 44 - 14
                spacing: 5
                Text {
                    objectName: "cardTitle"
                    width: parent.width - 4
                    text: L.t(AppState.screenTitle(card.screen))
                    font: DS.font(15.5, Font.Bold)
                    color: DS.colors.textPrimary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    id: description
                    objectName: "cardDescription"
                    readonly property string wholeText: L.t(card.desc)
                    width: parent.width
                    // Cut to two lines with "…" before it reaches the view: the view's own
                    // eliding loses the mark when the cut falls at a word boundary.
                    text: ShellText.elidedLines(wholeText, font, width, 2)
                    font: DS.font(12, Font.Medium)
                    color: DS.colors.textMuted
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    lineHeightMode: Text.FixedHeight
                    lineHeight: font.pixelSize + 6
                }
            }
        }
    }

    HoverHandler { id: pointer }
    TapHandler { onTapped: card.activated() }
    ToolTip.visible: card.hovering && description.text !== description.wholeText
    ToolTip.text: description.wholeText
    ToolTip.delay: 600
}
