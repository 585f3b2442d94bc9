// The note every entry of an open group shares, shown once above them.
import QtQuick
import Harrowlight

Rectangle {
    id: banner
    objectName: "junkNoteBanner"
    property string note
    // First (1) and last (2) row of the open list, as the entry rows.
    property int listEdge: 0
    readonly property real topInset: (listEdge & 1) ? 4 : 0
    color: DS.hex("#fafbfc")
    implicitHeight: noteText.implicitHeight + 16 + topInset + ((listEdge & 2) ? 4 : 0)

    Text {
        id: icon
        x: 52
        y: 8 + banner.topInset
        text: DS.symbol("info.circle")
        font.family: DS.symbolFontFamily
        font.pixelSize: 11
        color: DS.colors.brand
    }
    Text {
        id: noteText
        x: 52 + 11 + 7
        y: 8 + banner.topInset
        width: banner.width - x - 30
        text: banner.note
        font: DS.font(12)
        color: DS.colors.textSecondary
        wrapMode: Text.Wrap
    }
    Rectangle {
        objectName: "openListLine"
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: DS.colors.border2
        visible: (banner.listEdge & 2) !== 0
    }
}
