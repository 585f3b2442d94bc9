// The line between two rows of a settings card.
import QtQuick
import Harrowlight

Rectangle {
    width: parent ? parent.width : 0
    height: 1
    color: DS.colors.border4
}
