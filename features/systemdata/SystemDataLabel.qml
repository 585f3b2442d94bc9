// A symbol followed by its title, both in one font size and colour; with a maximum width the
// title wraps instead of running past it.
import QtQuick
import Harrowlight

Row {
    id: label
    property string symbol
    property string text
    property font font: DS.font(12)
    property color color: DS.colors.textPrimary
    // Negative: as wide as the title needs.
    property real maxWidth: -1

    spacing: 5

    Text {
        id: glyph
        text: DS.symbol(label.symbol)
        font.family: DS.symbolFontFamily
        font.pixelSize: Math.round(label.font.pointSize * 1.3)
        color: label.color
        anchors.verticalCenter: titleText.lineCount > 1 ? undefined : parent.verticalCenter
    }
    Text {
        id: titleText
        objectName: "labelTitle"
        text: label.text
        font: label.font
        color: label.color
        width: label.maxWidth < 0 ? implicitWidth
                                  : Math.max(0, Math.min(titleMetrics.advanceWidth + 1, label.maxWidth - glyph.implicitWidth - label.spacing))
        wrapMode: Text.Wrap
    }
    TextMetrics {
        id: titleMetrics
        font: label.font
        text: label.text
    }
}
