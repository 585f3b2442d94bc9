// A settings row with a title, an optional red dot, a value and a link text; the whole row is
// the button.
import QtQuick
import Harrowlight

Item {
    id: row
    property string title
    property string value
    property string link
    property bool showsBadge: false
    property bool disabled: false
    signal activated()

    width: parent ? parent.width : 0
    implicitHeight: Math.max(titleText.implicitHeight, linkText.implicitHeight) + 28
    Accessible.role: Accessible.Button
    Accessible.name: L.t(title)

    Row {
        id: leading
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        Text {
            id: titleText
            objectName: "settingsRowTitle"
            text: L.t(row.title)
            font: DS.font(14, Font.DemiBold)
            color: DS.colors.textPrimary
        }
        Rectangle {
            objectName: "updateBadge"
            visible: row.showsBadge
            width: 7
            height: 7
            radius: 3.5
            color: DS.hex("#ff4d4f")
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: L.t("有可用更新")
        }
    }
    Text {
        id: valueText
        objectName: "settingsRowValue"
        anchors.left: leading.right
        anchors.leftMargin: 10
        anchors.right: linkText.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignRight
        text: L.t(row.value)
        font: DS.font(13, Font.Medium)
        color: DS.colors.textMuted
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    Text {
        id: linkText
        objectName: "settingsRowLink"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: L.t(row.link)
        font: DS.font(13, Font.DemiBold)
        color: row.disabled ? DS.colors.textMuted2 : DS.colors.brand
    }
    MouseArea {
        anchors.fill: parent
        enabled: !row.disabled
        cursorShape: Qt.PointingHandCursor
        onClicked: row.activated()
    }
}
