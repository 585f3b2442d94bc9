// One row of the smart scan list, drawn by its kind: a category header, a group's summary,
// the Trash tip, a group's shared note or one entry.
import QtQuick
import Harrowlight

Item {
    id: row
    property var vm: null
    property bool interactive: false

    readonly property string kind: model.kind
    implicitHeight: loader.item ? loader.item.implicitHeight : 0
    height: implicitHeight

    Loader {
        id: loader
        width: row.width
        sourceComponent: row.kind === "header" ? headerRow
                       : row.kind === "group" ? groupRow
                       : row.kind === "tip" ? tipRow
                       : row.kind === "banner" ? bannerRow
                       : entryRow
    }

    Component {
        id: headerRow
        SmartScanCategoryHeader {
            title: model.title
            totalText: model.sizeText
        }
    }
    Component {
        id: groupRow
        JunkGroupRow {
            vm: row.vm
            interactive: row.interactive
            groupId: model.groupId
            title: model.title
            summary: model.summary
            sizeText: model.sizeText
            badge: model.badge
            safety: model.safety
            expanded: model.expanded
            checkState: model.checkState
            checkable: model.checkable
            sortAscending: model.sortAscending
            sortDisabled: model.sortDisabled
        }
    }
    Component {
        id: tipRow
        JunkTrashTip { vm: row.vm }
    }
    Component {
        id: bannerRow
        JunkNoteBanner { note: model.note; listEdge: model.listEdge || 0 }
    }
    Component {
        id: entryRow
        JunkEntryRow {
            vm: row.vm
            interactive: row.interactive
            entryId: model.entryId || ""
            title: model.title || ""
            sizeText: model.sizeText || ""
            badge: model.badge || ""
            safety: model.safety || "safe"
            checked: model.checkState === 2
            checkable: model.checkable || false
            path: model.path || ""
            fullPath: model.fullPath || ""
            note: model.note || ""
            runningNote: model.runningNote || ""
            listEdge: model.listEdge || 0
        }
    }
}
