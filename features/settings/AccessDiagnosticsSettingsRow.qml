// The one row of "权限与诊断": the access check's outcome in a few words; a click opens the
// access diagnostics screen.
import QtQuick
import Harrowlight

Item {
    id: row
    property var vm: null

    objectName: "accessDiagnosticsRow"
    width: parent ? parent.width : 0
    implicitHeight: Math.max(tile.height, texts.implicitHeight) + 24
    Accessible.role: Accessible.Button
    Accessible.name: L.t("权限与访问诊断")

    Rectangle {
        id: tile
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 34
        height: 34
        radius: 9
        color: Qt.rgba(DS.colors.brand.r, DS.colors.brand.g, DS.colors.brand.b, 0.09)
        Text {
            anchors.centerIn: parent
            text: DS.symbol("lock.shield.fill")
            font.family: DS.symbolFontFamily
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: DS.colors.brand
        }
    }
    Column {
        id: texts
        anchors.left: tile.right
        anchors.leftMargin: 12
        anchors.right: status.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            objectName: "settingsRowTitle"
            width: parent.width
            text: L.t("权限与访问诊断")
            font: DS.font(14, Font.DemiBold)
            color: DS.colors.textPrimary
        }
        Text {
            objectName: "settingsRowSubtitle"
            width: parent.width
            text: L.t("检查 Harrowlight 的权限、运行位置与更新连接")
            font: DS.font(11.5, Font.Medium)
            color: DS.colors.textMuted
            // A longer translation takes a second line; the row grows with it.
            wrapMode: Text.WordWrap
        }
    }
    Text {
        id: status
        objectName: "accessStatusText"
        anchors.right: chevron.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: row.vm ? row.vm.accessStatusText : ""
        font: DS.font(12.5, Font.DemiBold)
        color: row.vm && row.vm.accessNeedsAttention ? DS.colors.accent : DS.colors.textMuted
    }
    Text {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: DS.symbol("chevron.right")
        font.family: DS.symbolFontFamily
        font.pixelSize: 13
        font.weight: Font.Bold
        color: DS.colors.textMuted2
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: if (row.vm) row.vm.openAccessDiagnostics()
    }
}
