// The look of every card of the performance screen: white, rounded (14 unless told), a 1 pt
// border drawn over its content.
import QtQuick
import Harrowlight

Item {
    id: card
    default property alias content: body.data
    property real padding: 0
    property real radius: 14

    implicitHeight: body.childrenRect.height + 2 * padding

    Rectangle {
        anchors.fill: parent
        radius: card.radius
        color: DS.colors.content
    }
    Item {
        id: body
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        height: card.height - 2 * card.padding
    }
    Rectangle {
        anchors.fill: parent
        radius: card.radius
        color: "transparent"
        border.width: 1
        border.color: DS.colors.border
    }
}
