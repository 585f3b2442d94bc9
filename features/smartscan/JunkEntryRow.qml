// One entry of an open group: checkbox (an eye when it can only be looked at), folder icon,
// name with the running-app note, path and note, the reveal button, size and badge.
import QtQuick
import QtQuick.Controls
import Harrowlight

Rectangle {
    id: entry
    objectName: "junkEntryRow"
    property var vm: null
    property bool interactive: false
    property string entryId
    property string title
    property string sizeText
    property string badge
    property string safety: "safe"
    property bool checked: false
    property bool checkable: true
    property string path
    property string fullPath
    property string note
    property string runningNote
    // First (1) and last (2) row of the open list: 4 more above the first, 4 more and the
    // list's closing line under the last.
    property int listEdge: 0
    readonly property real topInset: (listEdge & 1) ? 4 : 0
    readonly property real bottomInset: (listEdge & 2) ? 4 : 0

    function safetyColor(s) {
        return s === "risky" ? DS.colors.ember : (s === "caution" ? DS.colors.textSecondary2 : DS.colors.success);
    }

    color: DS.hex("#fafbfc")
    implicitHeight: texts.implicitHeight + 16 + topInset + bottomInset

    Row {
        x: 52
        y: entry.topInset + (entry.height - entry.topInset - entry.bottomInset - height) / 2
        width: parent.width - 52 - 30
        spacing: 11

        Item {
            width: 18
            height: 18
            anchors.verticalCenter: parent.verticalCenter
            Checkbox {
                objectName: "entryCheckbox"
                visible: entry.checkable
                size: 18
                cornerRadius: 5
                checked: entry.checked
                opacity: entry.interactive ? 1.0 : 0.55
                TapHandler {
                    enabled: entry.interactive
                    onTapped: if (entry.interactive && entry.vm) entry.vm.requestToggleEntry(entry.entryId)
                }
            }
            Text {
                visible: !entry.checkable
                anchors.centerIn: parent
                text: DS.symbol("eye")
                font.family: DS.symbolFontFamily
                font.pixelSize: 11
                color: DS.colors.textMuted2
            }
        }
        Text {
            text: DS.symbol("folder.fill")
            font.family: DS.symbolFontFamily
            font.pixelSize: 12
            color: DS.hex("#8fa2c4")
            anchors.verticalCenter: parent.verticalCenter
        }
        Column {
            id: texts
            width: parent.width - 18 - 12 - 16 - 88 - 14 - 104 - 5 * 11
            spacing: 3
            anchors.verticalCenter: parent.verticalCenter
            Row {
                spacing: 6
                width: parent.width
                Text {
                    id: nameText
                    objectName: "entryName"
                    width: Math.min(implicitWidth, parent.width - (runningText.visible ? runningText.implicitWidth + 6 : 0))
                    text: entry.title
                    font: DS.font(13, Font.Medium)
                    color: DS.colors.textSecondary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    id: runningText
                    objectName: "entryRunningNote"
                    visible: entry.runningNote.length > 0
                    text: entry.runningNote
                    font: DS.font(11, Font.DemiBold)
                    color: DS.colors.ember
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    anchors.verticalCenter: nameText.verticalCenter
                }
            }
            Text {
                objectName: "entryPath"
                visible: entry.path.length > 0
                width: parent.width
                text: entry.path
                font.family: DS.monospaceFamily
                font.pixelSize: 11
                color: DS.colors.textMuted2
                elide: Text.ElideMiddle
                maximumLineCount: 1
                HoverHandler { id: pathHover }
                ToolTip.visible: pathHover.hovered
                ToolTip.text: entry.fullPath
                ToolTip.delay: 500
            }
            Text {
                objectName: "entryNote"
                visible: entry.note.length > 0
                width: parent.width
                text: entry.note
                font: DS.font(11.5)
                color: DS.colors.textMuted
                wrapMode: Text.Wrap
            }
        }
        // The button's slot stays when an entry has no place to show, so the sizes and badges
        // of all rows keep one column.
        Item {
            width: revealButton.implicitWidth
            height: revealButton.implicitHeight
            anchors.verticalCenter: parent.verticalCenter
            Text {
                id: revealButton
                objectName: "revealButton"
                visible: entry.fullPath.length > 0
                text: DS.symbol("magnifyingglass")
                font.family: DS.symbolFontFamily
                font.pixelSize: 12
                color: DS.colors.textMuted
                anchors.verticalCenter: parent.verticalCenter
                HoverHandler { id: revealHover }
                ToolTip.visible: revealHover.hovered
                ToolTip.text: L.t("打开所在目录")
                ToolTip.delay: 500
                TapHandler { onTapped: if (entry.vm) entry.vm.revealEntry(entry.entryId) }
            }
        }
        Text {
            objectName: "entrySize"
            width: 88 + 14
            rightPadding: 14
            horizontalAlignment: Text.AlignRight
            text: entry.sizeText
            font: DS.font(12, Font.Medium)
            color: DS.colors.textMuted
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "entryBadge"
            width: 104
            horizontalAlignment: Text.AlignRight
            text: entry.badge
            font: DS.font(11.5, Font.DemiBold)
            color: entry.safetyColor(entry.safety)
            elide: Text.ElideRight
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    Rectangle {
        objectName: "openListLine"
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: DS.colors.border2
        visible: (entry.listEdge & 2) !== 0
    }
}
