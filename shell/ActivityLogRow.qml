// One activity record: type tag, title and detail, time and status; a tap opens its paths.
import QtQuick
import QtQuick.Controls
import Harrowlight

Column {
    id: row
    required property int index
    required property string type
    required property string typeText
    required property string title
    required property string detail
    required property string status
    required property bool statusCompleted
    required property string timeText
    required property var paths
    required property int pathCount
    required property bool expanded

    readonly property real tagWidth: 78
    readonly property real rowHorizontalPadding: 30
    readonly property real rowSpacing: 14

    readonly property color tagBg: type === "清理" ? DS.hex("#eaf0fd") : (type === "卸载" ? DS.hex("#f0ecfa") : DS.hex("#fdeee7"))
    readonly property color tagFg: type === "清理" ? DS.colors.brand : (type === "卸载" ? DS.hex("#7C5CD6") : DS.colors.ember)

    spacing: 0

    Item {
        id: main
        objectName: "logRowMain"
        width: row.width
        height: mainRow.height + 28

        Row {
            id: mainRow
            x: row.rowHorizontalPadding
            y: 14
            width: parent.width - 2 * row.rowHorizontalPadding
            spacing: row.rowSpacing

            // The tag keeps its width; a longer word ("Deinstallieren") is set smaller, down to
            // 0.72 of the size, before it would be cut. Its size is measured here: the view's
            // own fitting counts in whole points, which at this size cannot shrink at all.
            TextMetrics {
                id: tagMetrics
                font: DS.font(10.5, Font.Bold)
                text: row.typeText
            }
            Rectangle {
                objectName: "typeTag"
                readonly property real textScale: tagMetrics.advanceWidth > 0
                    ? Math.max(0.72, Math.min(1, (width - 9) / tagMetrics.advanceWidth)) : 1
                width: row.tagWidth
                height: tagMetrics.height + 10
                radius: 7
                color: row.tagBg
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    id: tagText
                    objectName: "typeTagText"
                    anchors.centerIn: parent
                    width: parent.width - 8
                    horizontalAlignment: Text.AlignHCenter
                    text: row.typeText
                    font: DS.font(10.5 * parent.textScale, Font.Bold)
                    color: row.tagFg
                    elide: Text.ElideRight
                }
                HoverHandler { id: tagHover }
                ToolTip.visible: tagHover.hovered
                ToolTip.text: row.typeText
            }

            Column {
                width: mainRow.width - row.tagWidth - rightColumn.width - 2 * row.rowSpacing
                spacing: 2
                anchors.verticalCenter: parent.verticalCenter
                ElidedText {
                    objectName: "rowTitle"
                    width: parent.width
                    text: row.title
                    font: DS.font(14, Font.DemiBold)
                    color: DS.colors.textPrimary
                }
                Row {
                    width: parent.width
                    spacing: 6
                    ElidedText {
                        objectName: "rowDetail"
                        width: Math.min(implicitWidth, parent.width - (expander.visible ? expander.implicitWidth + 6 : 0))
                        text: row.detail
                        font: DS.font(12, Font.Medium)
                        color: DS.colors.textMuted
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        id: expander
                        objectName: "expander"
                        visible: row.pathCount > 0
                        text: row.expanded ? "▾ " + L.t("收起") : "▸ " + L.tf("查看 %lld 项", [String(row.pathCount)])
                        font: DS.font(11.5, Font.DemiBold)
                        color: DS.colors.brand
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }

            Column {
                id: rightColumn
                spacing: 3
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    objectName: "rowTime"
                    anchors.right: parent.right
                    text: row.timeText
                    font: DS.font(12, Font.Medium)
                    color: DS.colors.textMuted
                }
                Text {
                    objectName: "rowStatus"
                    anchors.right: parent.right
                    text: row.status
                    font: DS.font(11.5, Font.DemiBold)
                    color: row.statusCompleted ? DS.colors.textMuted : DS.colors.success
                }
            }
        }

        TapHandler {
            onTapped: if (row.pathCount > 0) row.ListView.view.model.toggleExpanded(row.index)
        }

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: DS.colors.border3
        }
    }

    // The path list is built only while the row is open.
    Loader {
        objectName: "pathList"
        active: row.expanded && row.pathCount > 0
        width: row.width
        sourceComponent: Rectangle {
            width: row.width
            height: pathColumn.height + 8
            color: DS.hex("#fafbfc")
            Column {
                id: pathColumn
                y: 4
                width: parent.width
                Repeater {
                    model: row.paths
                    delegate: Row {
                        required property string modelData
                        x: row.tagWidth + row.rowHorizontalPadding + row.rowSpacing
                        width: row.width - x - row.rowHorizontalPadding
                        height: pathText.implicitHeight + 12
                        spacing: 8
                        Text {
                            text: DS.symbol("doc.fill")
                            font.family: DS.symbolFontFamily
                            font.pixelSize: 11
                            color: DS.colors.textFaint
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        ElidedText {
                            id: pathText
                            objectName: "pathLine"
                            width: parent.width - 19
                            text: modelData
                            font.family: DS.monospaceFamily
                            font.pixelSize: 12
                            color: DS.colors.textMuted
                            elide: Text.ElideMiddle
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: DS.colors.border3
            }
        }
    }
}
