// A category's header in the smart scan list: a marker bar, the title and the category total.
import QtQuick
import Harrowlight

Item {
    id: header
    property string title
    property string totalText

    implicitHeight: line.implicitHeight + 17 + 9

    Row {
        id: line
        x: 30
        y: 17
        spacing: 9
        Rectangle {
            width: 4
            height: 15
            radius: 2.5
            anchors.verticalCenter: parent.verticalCenter
            gradient: Gradient {
                GradientStop { position: 0; color: DS.colors.scanGradientStart }
                GradientStop { position: 1; color: DS.colors.ember }
            }
        }
        Text {
            objectName: "categoryTitle"
            text: header.title
            font: DS.font(14, Font.Bold)
            color: DS.colors.textPrimary
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "categoryTotal"
            text: header.totalText
            font: DS.font(12, Font.Medium)
            color: DS.colors.textMuted
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
