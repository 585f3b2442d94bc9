// One section of the settings page: its heading, then its rows in an outlined card, 24 below.
import QtQuick
import Harrowlight

Column {
    id: section
    property string title
    default property alias rows: card.data

    width: parent ? parent.width : 0
    spacing: 0
    bottomPadding: 24

    Text {
        objectName: "settingsGroupLabel"
        topPadding: 4
        bottomPadding: 10
        text: L.t(section.title)
        // The face and size of every other text, spaced a little wider: set part by part, as a
        // whole font value cannot take a part beside it.
        readonly property font base: DS.font(11.5, Font.DemiBold)
        font.family: DS.fontFamily
        font.pointSize: base.pointSize
        font.weight: base.weight
        font.letterSpacing: 0.4
        color: DS.colors.textMuted2
    }

    // The outline only: the page's colour shows through, and no row draws past the corners.
    Rectangle {
        objectName: "settingsCard"
        width: section.width
        height: card.implicitHeight
        radius: 13
        color: "transparent"
        border.width: 1
        border.color: DS.colors.border
        Column {
            id: card
            width: parent.width
            spacing: 0
        }
    }
}
