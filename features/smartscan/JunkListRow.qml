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

    // A delegate is kept for reuse and handed another row, and one on its way out may still be
    // asked for its row's roles before its kind switches it over: a role of another kind of row
    // reads as undefined, so each binding falls back to its property's own default.
    Component {
        id: headerRow
        SmartScanCategoryHeader {
            title: model.title || ""
            totalText: model.sizeText || ""
        }
    }
    Component {
        id: groupRow
        JunkGroupRow {
            vm: row.vm
            interactive: row.interactive
            groupId: model.groupId || ""
            title: model.title || ""
            summary: model.summary || ""
            sizeText: model.sizeText || ""
            badge: model.badge || ""
            safety: model.safety || "safe"
            expanded: model.expanded === true
            checkState: model.checkState || 0
            checkable: model.checkable === true
            sortAscending: model.sortAscending === true
            sortDisabled: model.sortDisabled !== false
        }
    }
    Component {
        id: tipRow
        JunkTrashTip { vm: row.vm }
    }
    Component {
        id: bannerRow
        JunkNoteBanner { note: model.note || ""; listEdge: model.listEdge || 0 }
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
