// The note every entry of an open group shares, shown once above them.
import QtQuick
import Harrowlight

Rectangle {
    id: banner
    objectName: "junkNoteBanner"
    property string note
    color: DS.hex("#fafbfc")
    implicitHeight: noteText.implicitHeight + 16

    Text {
        id: icon
        x: 52
        y: 8
        text: DS.symbol("info.circle")
        font.family: DS.symbolFontFamily
        font.pixelSize: 11
        color: DS.colors.brand
    }
    Text {
        id: noteText
        x: 52 + 11 + 7
        y: 8
        width: banner.width - x - 30
        text: banner.note
        font: DS.font(12)
        color: DS.colors.textSecondary
        wrapMode: Text.Wrap
    }
}
