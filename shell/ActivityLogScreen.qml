// The activity history of the last 30 days: one row per record, newest first, with a path
// list on request, and clearing everything after a confirmation.
import QtQuick
import QtQuick.Controls
import Harrowlight

Rectangle {
    id: screen
    property var vm: null
    readonly property int entryCount: vm ? vm.count : 0

    color: DS.colors.content
    Component.onCompleted: if (vm) vm.reload()

    Column {
        anchors.fill: parent
        spacing: 0

        // Header
        Item {
            id: header
            width: parent.width
            height: headerRow.height + 24 + 16
            // Title block, a gap of at least 10 (20 on each side of it) and the clear button,
            // whose trailing edge lines up with the rows' time column.
            Item {
                id: headerRow
                objectName: "logHeaderRow"
                x: 30
                y: 24
                width: parent.width - 60
                height: Math.max(titleBlock.height, clearButton.visible ? clearButton.height : 0)
                readonly property real spacing: 20
                Column {
                    id: titleBlock
                    anchors.verticalCenter: parent.verticalCenter
                    width: headerRow.width - (clearButton.visible ? clearButton.width + 2 * headerRow.spacing + 10 : 0)
                    spacing: 4
                    Text {
                        objectName: "logTitle"
                        text: L.t("操作记录")
                        font: DS.typography.title
                        color: DS.colors.textPrimary
                    }
                    Text {
                        width: parent.width
                        text: L.t("Harrowlight 会记录所有删除、卸载与清理等敏感操作，方便你随时核对与追溯。日志仅保存在本机。")
                        font: DS.font(13, Font.Medium)
                        color: DS.colors.textMuted
                        wrapMode: Text.Wrap
                    }
                }
                Rectangle {
                    id: clearButton
                    objectName: "clearButton"
                    visible: screen.entryCount > 0
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.right: parent.right
                    width: clearLabel.implicitWidth + 28
                    height: clearLabel.implicitHeight + 18
                    radius: 9
                    color: Qt.rgba(DS.colors.danger.r, DS.colors.danger.g, DS.colors.danger.b, 0.08)
                    border.width: 1
                    border.color: Qt.rgba(DS.colors.danger.r, DS.colors.danger.g, DS.colors.danger.b, 0.18)
                    Row {
                        id: clearLabel
                        anchors.centerIn: parent
                        spacing: 5
                        Text {
                            text: DS.symbol("trash")
                            font.family: DS.symbolFontFamily
                            font.pixelSize: 14
                            color: DS.colors.danger
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            text: L.t("清空记录")
                            font: DS.font(12.5, Font.Bold)
                            color: DS.colors.danger
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    TapHandler { onTapped: confirmation.open() }
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: DS.colors.border2
            }
        }

        // Content region
        Item {
            width: parent.width
            height: screen.height - header.height

            Text {
                objectName: "emptyText"
                visible: screen.entryCount === 0
                anchors.centerIn: parent
                text: L.t("暂无操作记录")
                font: DS.font(14, Font.Medium)
                color: DS.colors.textMuted
            }

            ListView {
                id: list
                objectName: "logList"
                visible: screen.entryCount > 0
                anchors.fill: parent
                clip: true
                model: screen.vm
                topMargin: 6
                bottomMargin: 6
                reuseItems: false
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: ActivityLogRow {
                    width: list.width
                }
                footer: Item {
                    width: list.width
                    height: footerText.implicitHeight + 36
                    Text {
                        id: footerText
                        objectName: "footerText"
                        anchors.centerIn: parent
                        text: L.t("— 仅显示最近 30 天 —")
                        font: DS.font(12, Font.Medium)
                        color: DS.colors.textFaint
                    }
                }
            }
        }
    }

    ShellAlert {
        id: confirmation
        objectName: "clearConfirmation"
        title: L.t("清空全部操作记录？")
        message: L.t("所有操作记录和其中包含的本机路径都将永久删除，此操作无法撤销。")
        primaryText: L.t("清空记录")
        primaryName: "confirmClear"
        primaryDestructive: true
        secondaryText: L.t("取消")
        secondaryName: "cancelClear"
        onPrimaryClicked: {
            confirmation.close();
            if (!screen.vm || !screen.vm.clearAll())
                failure.open();
        }
        onSecondaryClicked: confirmation.close()
    }

    ShellAlert {
        id: failure
        objectName: "clearFailure"
        width: 340
        title: L.t("清空失败")
        message: L.t("暂时无法清空操作记录，请稍后重试。")
        primaryText: L.t("完成")
        primaryName: "failureDone"
        onPrimaryClicked: failure.close()
    }
}
