// A screen's coloured tile with its drawn figure, as in the sidebar rows and overview cards.
import QtQuick
import Harrowlight

Rectangle {
    id: tile
    property string screen
    property real size: 27
    // Left unset by every caller: the screen's own colours.
    property color glyph: ShellText.accentGlyph(screen)
    property color tint: ShellText.accentTint(screen)

    width: size
    height: size
    radius: 0.3 * size
    color: tile.tint

    SidebarIcon {
        anchors.centerIn: parent
        screen: tile.screen
        size: 0.58 * tile.size
        color: tile.glyph
        background: tile.tint
    }
}
