// A settings row with a title and a value at the trailing edge.
import QtQuick
import Harrowlight

Item {
    id: row
    property string title
    property string value
    property string valueName: ""

    width: parent ? parent.width : 0
    implicitHeight: Math.max(titleText.implicitHeight, valueText.implicitHeight) + 28

    Text {
        id: titleText
        objectName: "settingsRowTitle"
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: L.t(row.title)
        font: DS.font(14, Font.DemiBold)
        color: DS.colors.textPrimary
    }
    Text {
        id: valueText
        objectName: row.valueName
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.left: titleText.right
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignRight
        text: L.t(row.value)
        font: DS.font(13, Font.Medium)
        color: DS.colors.textMuted
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}
