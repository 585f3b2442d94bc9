// One group of identical files in the duplicates list: a header row that opens and closes it,
// and while open one row per copy with its tick box, path and reveal button. Whether a group is
// open and which copies are ticked live in the view model.
import QtQuick
import QtQuick.Controls
import Harrowlight

Column {
    id: view
    property var vm: null
    // One row of the view model's group list.
    required property string groupId
    required property string name
    required property int copies
    required property string perFileText
    required property string reclaimText
    required property bool expanded
    required property var files

    spacing: 0

    Item {
        id: groupRow
        objectName: "groupRow"
        width: view.width
        height: headerContent.implicitHeight + 28 + 1

        Row {
            id: headerContent
            x: 30
            y: 14
            width: parent.width - 60
            spacing: 0
            Text {
                objectName: "disclosureMark"
                width: 18
                text: view.expanded ? "▾" : "▸"
                font: DS.font(13, Font.DemiBold)
                color: DS.colors.textMuted2
                anchors.verticalCenter: parent.verticalCenter
            }
            HatchTile {
                copies: view.copies
                anchors.verticalCenter: parent.verticalCenter
            }
            Item { width: 13; height: 1 }
            Column {
                width: headerContent.width - 18 - 44 - 13 - trailing.width
                spacing: 2
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    objectName: "groupName"
                    width: parent.width
                    text: view.name
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: DS.font(14, Font.DemiBold)
                    color: DS.colors.textPrimary
                }
                Text {
                    objectName: "groupPerFile"
                    text: view.perFileText
                    font: DS.font(11.5, Font.Medium)
                    color: DS.colors.textMuted
                }
            }
            Column {
                id: trailing
                spacing: 2
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    objectName: "groupReclaim"
                    anchors.right: parent.right
                    text: view.reclaimText
                    font: DS.font(14, Font.Bold)
                    color: DS.colors.success
                }
                Text {
                    anchors.right: parent.right
                    text: L.t("保留 1 份后")
                    font: DS.font(10.5, Font.Medium)
                    color: DS.colors.textMuted
                }
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: DS.colors.border3
        }
        // The whole row, padding included, opens and closes the group.
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: if (view.vm) view.vm.toggleExpand(view.groupId)
        }
    }

    Rectangle {
        objectName: "copiesBlock"
        visible: view.expanded
        width: view.width
        height: visible ? copiesColumn.implicitHeight + 8 + 1 : 0
        color: DS.hex("#fafbfc")
        Column {
            id: copiesColumn
            y: 4
            width: parent.width
            spacing: 0
            Repeater {
                model: view.expanded ? view.files : []
                delegate: Item {
                    id: locationRow
                    objectName: "locationRow"
                    required property var modelData
                    // Ticks change in place: the rows stay while a click on one is handled.
                    readonly property bool selected: view.vm ? view.vm.selectionRevision >= 0 && view.vm.isSelected(modelData.url) : false
                    readonly property bool locked: view.vm ? view.vm.selectionRevision >= 0 && view.vm.isLocked(view.groupId, modelData.url) : true
                    width: copiesColumn.width
                    height: Math.max(18, pathText.implicitHeight) + 18

                    Item {
                        id: box
                        objectName: "copyCheckbox"
                        x: 56
                        width: 18
                        height: 18
                        anchors.verticalCenter: parent.verticalCenter
                        enabled: !locationRow.locked
                        Checkbox {
                            anchors.fill: parent
                            checked: locationRow.selected
                            size: 18
                            cornerRadius: 5
                            checkedColor: DS.hex("#E0653A")
                            disabled: locationRow.locked
                        }
                        MouseArea {
                            anchors.fill: parent
                            enabled: !locationRow.locked
                            onClicked: if (view.vm) view.vm.toggle(view.groupId, locationRow.modelData.url)
                        }
                    }
                    ElidedText {
                        id: pathText
                        objectName: "copyPath"
                        x: 56 + 18 + 11
                        width: parent.width - x - 30 - 11 - revealButton.width
                        anchors.verticalCenter: parent.verticalCenter
                        text: locationRow.modelData.tildePath
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        readonly property font base: DS.font(12.5)
                        font.family: DS.monospaceFamily
                        font.pointSize: base.pointSize
                        color: locationRow.selected ? DS.colors.textSecondary : DS.colors.textMuted
                    }
                    Text {
                        id: revealButton
                        objectName: "revealButton"
                        anchors.right: parent.right
                        anchors.rightMargin: 30
                        anchors.verticalCenter: parent.verticalCenter
                        text: DS.symbol("magnifyingglass")
                        font.family: DS.symbolFontFamily
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: DS.colors.textMuted
                        ToolTip.visible: revealArea.containsMouse
                        ToolTip.text: L.t("打开所在目录")
                        MouseArea {
                            id: revealArea
                            anchors.fill: parent
                            anchors.margins: -4
                            hoverEnabled: true
                            onClicked: if (view.vm) view.vm.reveal(locationRow.modelData.url)
                        }
                    }
                }
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: DS.colors.border2
        }
    }
}
