// A one-line text that a longer translation may not fit: cut at its end with "…", and shown
// whole in a tool tip while the pointer rests on it (only when it is cut).
import QtQuick
import QtQuick.Controls

Text {
    id: label
    elide: Text.ElideRight
    maximumLineCount: 1
    HoverHandler { id: pointer }
    ToolTip.visible: pointer.hovered && label.truncated
    ToolTip.text: label.text
    ToolTip.delay: 600
}
