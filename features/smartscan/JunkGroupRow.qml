// A junk group's summary row: disclosure arrow, group checkbox (or an eye for a group that can
// only be looked at), name and summary, total, size order toggle and the safety badge. A click
// outside the buttons opens or closes the group in every phase.
import QtQuick
import Harrowlight

Rectangle {
    id: group
    objectName: "junkGroupRow"
    property var vm: null
    property bool interactive: false
    property string groupId
    property string title
    property string summary
    property string sizeText
    property string badge
    property string safety: "safe"
    property bool expanded: false
    property int checkState: 0
    property bool checkable: false
    property bool sortAscending: false
    property bool sortDisabled: true

    function safetyColor(s) {
        return s === "risky" ? DS.colors.ember : (s === "caution" ? DS.colors.textSecondary2 : DS.colors.success);
    }

    implicitHeight: 22 + Math.max(20, nameText.implicitHeight)
    color: hover.hovered ? DS.colors.rowHover : "transparent"

    // Under everything else: the row's own buttons take their clicks first.
    MouseArea {
        id: hover
        objectName: "groupRowArea"
        readonly property bool hovered: containsMouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: if (group.vm) group.vm.toggleExpand(group.groupId)
    }

    Row {
        x: 30
        width: parent.width - 60
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0

        Text {
            width: 20
            text: group.expanded ? "▾" : "▸"
            font: DS.font(12, Font.DemiBold)
            color: DS.colors.textMuted2
            anchors.verticalCenter: parent.verticalCenter
        }
        Item {
            width: 20 + 12
            height: 20
            anchors.verticalCenter: parent.verticalCenter
            Checkbox {
                objectName: "groupCheckbox"
                visible: group.checkable
                anchors.verticalCenter: parent.verticalCenter
                size: 19
                cornerRadius: 6
                checked: group.checkState === 2
                partial: group.checkState === 1
                opacity: group.interactive ? 1.0 : 0.55
                // Takes its clicks also while dimmed, so they never open the group.
                MouseArea {
                    anchors.fill: parent
                    onClicked: if (group.interactive && group.vm) group.vm.requestToggleItem(group.groupId)
                }
            }
            Text {
                visible: !group.checkable
                width: 20
                height: 20
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: DS.symbol("eye")
                font.family: DS.symbolFontFamily
                font.pixelSize: 12
                color: DS.colors.textMuted2
            }
        }
        Row {
            width: parent.width - 52 - 88 - 25 - 104
            spacing: 10
            anchors.verticalCenter: parent.verticalCenter
            Text {
                id: nameText
                objectName: "groupName"
                text: group.title
                font: DS.font(14, Font.DemiBold)
                color: DS.colors.textPrimary
            }
            // One line beside the name: a translation longer than the room left is cut and
            // shown whole on hover.
            ElidedText {
                objectName: "groupSummary"
                width: Math.max(0, parent.width - nameText.width - 10)
                text: group.summary
                font: DS.font(12, Font.Medium)
                color: DS.colors.textMuted2
                anchors.baseline: nameText.baseline
            }
        }
        Text {
            objectName: "groupSize"
            width: 88
            horizontalAlignment: Text.AlignRight
            text: group.sizeText
            font: DS.font(12.5, Font.Medium)
            color: DS.colors.textMuted
            anchors.verticalCenter: parent.verticalCenter
        }
        SizeSortButton {
            disabled: group.sortDisabled
            ascending: group.sortAscending
            anchors.verticalCenter: parent.verticalCenter
            onAscendingChanged: if (ascending !== group.sortAscending && group.vm) group.vm.toggleSizeOrder(group.groupId)
        }
        Text {
            objectName: "groupBadge"
            width: 104
            horizontalAlignment: Text.AlignRight
            text: group.badge
            font: DS.font(12.5, Font.DemiBold)
            color: group.safetyColor(group.safety)
            elide: Text.ElideRight
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: DS.colors.border3
    }
}
