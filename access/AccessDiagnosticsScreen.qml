// Access diagnostics: a summary of the last check, the items that need attention, the others,
// and each item's remedy. Everything it shows and does goes through the view model.
import QtQuick
import QtQuick.Controls
import Harrowlight

Rectangle {
    id: screen
    property var vm: null

    color: DS.colors.content

    function statusColor(status) {
        if (status === "normal")
            return "#1F8A5B";
        if (status === "unauthorized" || status === "attention")
            return DS.colors.accent;
        return DS.colors.textMuted;
    }
    function statusText(status) {
        switch (status) {
        case "normal": return L.t("正常");
        case "unauthorized": return L.t("未授权");
        case "attention": return L.t("建议检查");
        case "unknown": return L.t("无法确认");
        case "notApplicable": return L.t("不适用");
        default: return L.t("不需要");
        }
    }
    // A detail such as "Bundle ID：net.example.App" is a label and a value: the label, with the
    // colon its language sets ("Bundle ID: " in German), comes from the string table.
    function detailText(line) {
        const colon = line.indexOf("\uFF1A");
        if (colon > 0) {
            const label = line.slice(0, colon + 1) + "%@";
            if (L.t(label) !== label)
                return L.tf(label, [line.slice(colon + 1)]);
        }
        return L.t(line);
    }

    function tinted(c, alpha) {
        return Qt.rgba(c.r, c.g, c.b, alpha);
    }

    Component.onCompleted: if (vm) vm.screenShown()
    Component.onDestruction: if (vm) vm.screenHidden()

    AdvancedFeatureHeader {
        id: header
        width: screen.width
        title: "权限与访问诊断"
        subtitle: "检查 Harrowlight 的权限、运行位置与更新连接"
        backScreen: "settings"
        backTitle: "设置"

        Rectangle {
            id: checkButton
            objectName: "diagnosticsCheckButton"
            readonly property bool scanning: screen.vm ? screen.vm.scanning : false
            width: checkLabel.implicitWidth + 32
            height: checkLabel.implicitHeight + 20
            radius: 10
            color: DS.colors.brand
            Row {
                id: checkLabel
                anchors.centerIn: parent
                spacing: 6
                Text {
                    text: DS.symbol(checkButton.scanning ? "stop.fill" : "arrow.clockwise")
                    font.family: DS.symbolFontFamily
                    font.pixelSize: 14
                    font.weight: Font.Bold
                    color: "white"
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    objectName: "diagnosticsCheckTitle"
                    text: L.t(checkButton.scanning ? "停止检测" : "重新检测")
                    font: DS.font(13, Font.Bold)
                    color: "white"
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            TapHandler {
                onTapped: {
                    if (!screen.vm)
                        return;
                    if (checkButton.scanning)
                        screen.vm.cancel();
                    else
                        screen.vm.rescan();
                }
            }
        }
    }

    ScrollView {
        id: scroller
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AsNeeded
        clip: true

        Column {
            x: 30
            width: scroller.availableWidth - 60
            topPadding: 18
            bottomPadding: 18
            spacing: 14

            // Summary
            Rectangle {
                objectName: "diagnosticsSummary"
                width: parent.width
                height: summaryRow.implicitHeight + 34
                radius: 14
                color: "white"
                border.color: DS.colors.border
                border.width: 1

                Row {
                    id: summaryRow
                    x: 17
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 24

                    Metric {
                        title: "检查项目"
                        valueName: "diagnosticsItemCount"
                        value: screen.vm && screen.vm.showsCheckingPlaceholder
                               ? L.t("检测中…")
                               : L.tf("%lld 项", [String(screen.vm ? screen.vm.itemCount : 0)])
                    }
                    Divider {}
                    Metric {
                        title: "状态正常"
                        valueName: "diagnosticsNormalCount"
                        value: L.tf("%lld 项", [String(screen.vm ? screen.vm.normalCount : 0)])
                    }
                    Divider {}
                    Metric {
                        title: "建议检查"
                        valueName: "diagnosticsAttentionCount"
                        value: L.tf("%lld 项", [String(screen.vm ? screen.vm.attentionCount : 0)])
                        warning: screen.vm ? screen.vm.attentionCount > 0 : false
                    }
                }
                Text {
                    objectName: "diagnosticsLastScan"
                    visible: screen.vm ? screen.vm.hasLastScan : false
                    anchors.right: parent.right
                    anchors.rightMargin: 17
                    anchors.verticalCenter: parent.verticalCenter
                    text: L.t("上次检测") + " " + (screen.vm ? screen.vm.lastScanTime : "")
                    font: DS.font(11.5, Font.Medium)
                    color: DS.colors.textMuted
                }
            }

            Section {
                objectName: "attentionSection"
                title: "建议检查"
                items: screen.vm ? screen.vm.attentionItems : []
            }
            Section {
                objectName: "otherSection"
                title: "其他状态"
                items: screen.vm ? screen.vm.otherItems : []
            }
        }
    }

    component Metric: Column {
        property string title
        property string value
        property string valueName
        property bool warning: false
        spacing: 4
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        Text {
            text: L.t(parent.title)
            font: DS.font(11.5, Font.DemiBold)
            color: DS.colors.textMuted
        }
        Text {
            objectName: parent.valueName
            text: parent.value
            font: DS.font(18, Font.Bold)
            color: parent.warning ? DS.colors.accent : DS.colors.textPrimary
        }
    }

    component Divider: Rectangle {
        width: 1
        height: 38
        color: DS.colors.border
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    }

    component Section: Column {
        id: section
        property string title
        property var items: []
        visible: items.length > 0
        width: parent ? parent.width : 0
        spacing: 8
        Text {
            objectName: "sectionTitle"
            text: L.t(section.title)
            font: DS.font(14, Font.Bold)
            color: DS.colors.textPrimary
        }
        Rectangle {
            width: section.width
            height: rows.implicitHeight
            radius: 14
            color: "white"
            border.color: DS.colors.border
            border.width: 1
            Column {
                id: rows
                width: parent.width
                Repeater {
                    model: section.items
                    delegate: ItemRow {
                        width: rows.width
                        entry: modelData
                        first: index === 0
                    }
                }
            }
        }
    }

    component ItemRow: Item {
        id: row
        property var entry
        property bool first: false
        readonly property color tone: screen.statusColor(entry.status)
        implicitHeight: body.implicitHeight + 26

        Rectangle {
            visible: !row.first
            x: 62
            width: row.width - 62
            height: 1
            color: DS.colors.border
        }

        Row {
            id: body
            x: 16
            y: 13
            width: row.width - 32
            spacing: 13

            Rectangle {
                width: 34
                height: 34
                radius: 9
                color: screen.tinted(row.tone, 0.09)
                Text {
                    anchors.centerIn: parent
                    text: DS.symbol(row.entry.symbol)
                    font.family: DS.symbolFontFamily
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: row.tone
                }
            }

            Column {
                id: texts
                width: body.width - 34 - 13 - (actionButton.visible ? actionButton.width + 13 : 0)
                spacing: 4
                Row {
                    spacing: 8
                    Text {
                        objectName: "itemTitle"
                        text: L.t(row.entry.title)
                        font: DS.font(14, Font.Bold)
                        color: DS.colors.textPrimary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Rectangle {
                        width: badge.implicitWidth + 14
                        height: badge.implicitHeight + 6
                        radius: height / 2
                        color: screen.tinted(row.tone, 0.09)
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            id: badge
                            objectName: "statusBadge"
                            anchors.centerIn: parent
                            text: screen.statusText(row.entry.status)
                            font: DS.font(10.5, Font.Bold)
                            color: row.tone
                        }
                    }
                }
                Text {
                    objectName: "itemSummary"
                    width: texts.width
                    text: L.t(row.entry.summary)
                    font: DS.font(12.2, Font.Medium)
                    color: DS.colors.textSecondary
                    wrapMode: Text.Wrap
                }
                Text {
                    width: texts.width
                    text: L.t(row.entry.impact)
                    font: DS.font(11.3, Font.Medium)
                    color: DS.colors.textMuted
                    wrapMode: Text.Wrap
                }
                Repeater {
                    model: row.entry.details
                    delegate: Text {
                        objectName: "itemDetail"
                        width: texts.width
                        text: screen.detailText(modelData)
                        font: DS.font(10.8, Font.Medium)
                        color: DS.colors.textMuted
                        wrapMode: Text.WrapAnywhere
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
            }

            Rectangle {
                id: actionButton
                objectName: "itemAction"
                visible: row.entry.action !== "" && row.entry.actionTitle !== ""
                width: actionLabel.implicitWidth + 20
                height: actionLabel.implicitHeight + 14
                radius: 8
                color: screen.tinted(DS.colors.brand, 0.08)
                Text {
                    id: actionLabel
                    anchors.centerIn: parent
                    text: L.t(row.entry.actionTitle)
                    font: DS.font(11.5, Font.DemiBold)
                    color: DS.colors.brand
                }
                TapHandler {
                    onTapped: if (screen.vm) screen.vm.perform(row.entry.action)
                }
            }
        }
    }
}
