// A settings row with a title over a subtitle and the program's switch at the trailing edge.
import QtQuick
import Harrowlight

Item {
    id: row
    property string title
    property string subtitle
    property bool isOn: false
    property bool enabledSwitch: true
    property string switchName: ""
    signal toggled()

    width: parent ? parent.width : 0
    implicitHeight: Math.max(texts.implicitHeight, toggle.implicitHeight) + 28

    Column {
        id: texts
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: toggle.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            objectName: "settingsRowTitle"
            width: parent.width
            text: L.t(row.title)
            font: DS.font(14, Font.DemiBold)
            color: DS.colors.textPrimary
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "settingsRowSubtitle"
            width: parent.width
            text: L.t(row.subtitle)
            font: DS.font(11.5, Font.Medium)
            color: DS.colors.textMuted
            wrapMode: Text.Wrap
        }
    }

    StableSwitch {
        id: toggle
        objectName: row.switchName
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        isOn: row.isOn
        isInteractive: row.enabledSwitch
        compact: false
        tint: DS.colors.brand
        accessibilityLabel: L.t(row.title)
        action: function() { row.toggled() }
    }
}
