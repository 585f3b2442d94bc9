// One owner's startup definitions on a tab: icon, name and owner line, the status badge, the
// group switch (or "不会运行"), the count or the clean-up button, and, when expanded, the items
// under developer sub-headers. Everything shown comes from the view model's row.
import QtQuick
import Harrowlight

Column {
    id: row
    property var group: ({})
    property var vm: null
    signal cleanRequested()

    readonly property bool expanded: group.expanded === true

    Item {
        id: headerLine
        objectName: "groupHeader"
        width: row.width
        height: nameColumn.implicitHeight + 26

        Rectangle {
            anchors.fill: parent
            color: hover.hovered ? DS.colors.rowHover : "transparent"
        }
        HoverHandler { id: hover }
        TapHandler { onTapped: row.vm.toggleExpand(row.group.id) }

        Row {
            x: 30
            width: parent.width - 60
            anchors.verticalCenter: parent.verticalCenter

            Row {
                id: nameColumn
                width: parent.width - 132 - 112 - 104
                spacing: 12
                anchors.verticalCenter: parent.verticalCenter
                Item {
                    width: 31
                    height: 31
                    anchors.verticalCenter: parent.verticalCenter
                    AppIcon {
                        visible: row.group.appPath.length > 0
                        path: row.group.appPath
                        size: 31
                    }
                    Text {
                        objectName: "groupSymbol"
                        visible: row.group.appPath.length === 0
                        anchors.centerIn: parent
                        text: DS.symbol(row.group.iconSymbol)
                        font.family: DS.symbolFontFamily
                        font.pixelSize: 23
                        color: row.group.iconTint
                    }
                }
                Column {
                    width: nameColumn.width - 31 - 12
                    spacing: 2
                    anchors.verticalCenter: parent.verticalCenter
                    ElidedText {
                        objectName: "groupName"
                        width: parent.width
                        text: row.group.name
                        font: DS.font(14.5, Font.DemiBold)
                        color: DS.colors.textPrimary
                    }
                    ElidedText {
                        objectName: "ownerSummary"
                        width: parent.width
                        text: row.group.ownerSummary
                        font: DS.font(10.5, Font.Medium)
                        color: DS.colors.textMuted
                    }
                }
            }

            Item {
                width: 132
                height: badge.height
                anchors.verticalCenter: parent.verticalCenter
                Rectangle {
                    id: badge
                    objectName: "statusBadge"
                    width: badgeText.implicitWidth + 20
                    height: badgeText.implicitHeight + 10
                    radius: height / 2
                    color: row.group.badgeBackground
                    Text {
                        id: badgeText
                        objectName: "statusBadgeText"
                        anchors.centerIn: parent
                        text: row.group.badgeText
                        font: DS.font(12.5, Font.DemiBold)
                        color: row.group.badgeForeground
                    }
                }
            }

            Item {
                width: 112
                height: 28
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    visible: row.group.residualTab
                    anchors.centerIn: parent
                    text: L.t("不会运行")
                    font: DS.font(11.5, Font.DemiBold)
                    color: DS.colors.textMuted
                }
                StableSwitch {
                    objectName: "groupSwitch"
                    visible: !row.group.residualTab
                    anchors.centerIn: parent
                    isOn: row.group.switchOn
                    isInteractive: row.group.switchInteractive
                    compact: false
                    tint: DS.colors.success
                    accessibilityLabel: L.t("启动状态")
                    action: function() { row.vm.setGroupEnabled(row.group.id, !row.group.switchOn) }
                }
            }

            Row {
                width: 104
                spacing: 8
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    objectName: "groupCount"
                    visible: !row.group.residualTab
                    text: row.group.countText
                    font: DS.font(13.5, Font.Medium)
                    color: DS.colors.textPrimary
                    anchors.verticalCenter: parent.verticalCenter
                }
                StartupBorderedButton {
                    objectName: "groupCleanButton"
                    visible: row.group.residualTab && row.group.showsCleanButton
                    title: "清理"
                    // The chevron keeps its place at the column's end.
                    maximumWidth: 104 - 8 - chevron.width
                    active: row.vm ? !row.vm.cleaningResiduals : false
                    onClicked: row.cleanRequested()
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    objectName: "viewOnly"
                    visible: row.group.residualTab && !row.group.showsCleanButton
                    text: L.t("仅查看")
                    font: DS.font(11, Font.Medium)
                    color: DS.colors.textMuted
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    id: chevron
                    objectName: "chevron"
                    text: DS.symbol(row.expanded ? "chevron.up" : "chevron.down")
                    font.family: DS.symbolFontFamily
                    font.pixelSize: row.group.residualTab ? 11 : 12
                    font.weight: Font.DemiBold
                    color: DS.colors.textMuted2
                    anchors.verticalCenter: parent.verticalCenter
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

    Repeater {
        model: row.expanded ? row.group.sections : []
        delegate: Column {
            id: section
            required property var modelData
            width: row.width
            Rectangle {
                objectName: "developerHeader"
                visible: section.modelData.showsHeader
                width: parent.width
                height: visible ? developerLine.implicitHeight + 12 : 0
                color: DS.hex("#f6f8fa")
                Row {
                    id: developerLine
                    x: 72
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Text {
                        text: section.modelData.developerText
                        font: DS.font(10.5, Font.DemiBold)
                        color: DS.colors.textMuted
                    }
                    Text {
                        visible: section.modelData.teamText.length > 0
                        text: section.modelData.teamText
                        font: DS.font(10.5, Font.DemiBold)
                        color: DS.colors.textMuted
                    }
                }
            }
            Repeater {
                model: section.modelData.items
                delegate: BackgroundDetailRow {
                    required property var modelData
                    width: row.width
                    item: modelData
                    vm: row.vm
                    residualTab: row.group.residualTab
                }
            }
        }
    }
}
