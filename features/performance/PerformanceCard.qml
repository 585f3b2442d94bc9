// The look of every card of the performance screen: white, rounded (14 unless told), its
// content clipped to the rounded shape (a hovered first or last row keeps to the corners), a
// 1 pt border drawn over it.
import QtQuick
import Qt5Compat.GraphicalEffects
import Harrowlight

Item {
    id: card
    default property alias content: body.data
    property real padding: 0
    property real radius: 14

    implicitHeight: body.childrenRect.height + 2 * padding

    Item {
        id: clipped
        objectName: "cardContent"
        anchors.fill: parent
        layer.enabled: true
        layer.effect: OpacityMask { maskSource: shape }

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
    }
    Rectangle {
        id: shape
        anchors.fill: parent
        radius: card.radius
        visible: false
    }
    Rectangle {
        anchors.fill: parent
        radius: card.radius
        color: "transparent"
        border.width: 1
        border.color: DS.colors.border
    }
}
