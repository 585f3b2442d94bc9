// Banner of a scan that could not read some folders; takes no space without any.
import QtQuick
import Harrowlight

Rectangle {
    id: banner
    property int unreadableDirectoryCount: 0

    visible: unreadableDirectoryCount >= 1
    width: parent ? parent.width : implicitWidth
    implicitHeight: visible ? row.implicitHeight + 18 : 0
    height: implicitHeight
    color: Qt.rgba(DS.colors.ember.r, DS.colors.ember.g, DS.colors.ember.b, 0.08)

    Row {
        id: row
        x: 30
        y: 9
        width: banner.width - 60
        spacing: 6
        Text {
            text: DS.symbol("exclamationmark.triangle.fill")
            font.family: DS.symbolFontFamily
            font.pixelSize: 13
            color: DS.colors.ember
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "warningText"
            width: row.width - 20
            text: L.tf("%lld 个目录无法读取，扫描结果可能不完整。", [String(banner.unreadableDirectoryCount)])
            font: DS.font(12.5, Font.Medium)
            color: DS.colors.ember
            wrapMode: Text.Wrap
        }
    }
}
