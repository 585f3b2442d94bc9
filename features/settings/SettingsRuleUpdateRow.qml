// The rule libraries' row: their state in a few words, the details popover and the manual update.
import QtQuick
import QtQuick.Controls
import Harrowlight

Item {
    id: row
    property var vm: null
    readonly property bool updating: vm ? vm.rulesUpdating : false

    objectName: "ruleUpdateRow"
    width: parent ? parent.width : 0
    implicitHeight: Math.max(titleText.implicitHeight, updateLabel.implicitHeight) + 28

    Text {
        id: titleText
        objectName: "settingsRowTitle"
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: L.t("规则更新")
        font: DS.font(14, Font.DemiBold)
        color: DS.colors.textPrimary
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 9

        Text {
            objectName: "ruleSummaryText"
            text: row.vm ? row.vm.ruleSummary : ""
            font: DS.font(13, Font.Medium)
            color: row.vm && row.vm.ruleSummaryFailed ? DS.colors.accent : DS.colors.textMuted
            anchors.verticalCenter: parent.verticalCenter
        }

        Item {
            id: infoButton
            objectName: "ruleInfoButton"
            width: 22
            height: 22
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.Button
            Accessible.name: L.t("查看规则库详情")
            Text {
                anchors.centerIn: parent
                text: DS.symbol("info.circle")
                font.family: DS.symbolFontFamily
                font.pixelSize: 15
                font.weight: Font.Medium
                color: DS.colors.textMuted
            }
            MouseArea {
                id: infoArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: if (row.vm) row.vm.toggleRuleDetails()
            }
            ToolTip.visible: infoArea.containsMouse && !popover.visible
            ToolTip.text: L.t("查看规则库详情")
            ToolTip.delay: 600

            SettingsRuleDetailsPopover {
                id: popover
                vm: row.vm
                anchor: infoButton
            }
        }

        Item {
            id: updateButton
            objectName: "ruleUpdateButton"
            width: updateLabel.implicitWidth
            height: updateLabel.implicitHeight + 8
            enabled: !row.updating
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.Button
            Accessible.name: updateLabel.text
            Text {
                id: updateLabel
                objectName: "ruleUpdateButtonTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: L.t(row.updating ? "更新中…" : "点击更新")
                font: DS.font(13, Font.DemiBold)
                color: row.updating ? DS.colors.textMuted2 : DS.colors.brand
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: if (row.vm) row.vm.updateRules()
            }
        }
    }
}
