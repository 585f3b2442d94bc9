// The system data screen: the total of the listed locations and the number of categories, what
// the figures cover and whether they are complete, the last cleanup's outcome, the change of each
// category over 7 or 30 days or since a baseline, and one expandable row per category with its
// locations and, for Xcode's build data, the confirmed cleanup. All state is the view model's,
// but for the cleanup waiting for confirmation.
import QtQuick
import QtQuick.Controls
import Harrowlight

Rectangle {
    id: screen
    property var vm: null
    // {kind, url} of the cleanup asked for and not yet confirmed.
    property var pendingCleanup: null
    readonly property bool scanning: vm ? vm.scanning : false
    readonly property bool authorizedEdition: vm ? vm.requiresAuthorizedFolders : false
    readonly property var groups: vm ? vm.groups : []
    // No scan has finished yet (none ran, or the first one was stopped): there is no result to
    // show, not an empty one.
    readonly property bool measured: vm ? (vm.lastScan !== undefined && vm.lastScan !== null) : false

    color: DS.colors.content

    onPendingCleanupChanged: pendingCleanup ? confirmDialog.open() : confirmDialog.close()

    function tinted(c, alpha) { return Qt.rgba(c.r, c.g, c.b, alpha); }

    Component.onCompleted: if (vm) vm.startIfNeeded()
    Component.onDestruction: if (vm && vm.scanning) vm.cancel()

    AdvancedFeatureHeader {
        id: header
        width: screen.width
        title: "专项数据分析"
        subtitle: screen.authorizedEdition && !(screen.vm && screen.vm.hasAppDataCoverage)
                  ? "App Store 版本只分析你已明确授权的目录，并记录本地聚合趋势。"
                  : "分析 Docker、虚拟机、Xcode、设备备份和大型 App 数据"
        backScreen: "advanced"
        backTitle: "专业工具"

        AdvancedRescanButton {
            objectName: "rescanButton"
            title: "重新扫描"
            scanningTitle: "停止扫描"
            stopMode: true
            scanning: screen.scanning
            titleFont: DS.font(13, Font.Bold)
            horizontalPadding: 16
            verticalPadding: 10
            radius: 10
            onClicked: screen.scanning ? screen.vm.cancel() : screen.vm.rescan()
        }
    }

    AuthorizedScanFolderPrompt {
        visible: screen.vm && screen.vm.needsAuthorization
        anchors.top: header.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        title: "授权后分析专项数据"
        message: "App Store 版本只分析你明确授权的目录，不会读取其他位置，也不会删除任何文件。"
        action: function() { screen.vm.authorizeHomeAndScan(); }
    }

    Flickable {
        id: scroller
        objectName: "systemDataScroller"
        visible: !(screen.vm && screen.vm.needsAuthorization)
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: screen.width
        clip: true
        contentWidth: width
        contentHeight: body.height + 36
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: body
            x: 30
            y: 18
            width: scroller.width - 60
            spacing: 14

            // ---- Summary ----
            Card {
                objectName: "summaryCard"
                width: body.width
                height: summaryRow.implicitHeight + 36
                Row {
                    id: summaryRow
                    x: 18
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 0
                    Metric {
                        title: "所列项目占用"
                        valueName: "summaryTotal"
                        value: screen.scanning && screen.groups.length === 0 ? L.t("分析中…")
                               : !screen.measured ? "—"
                               : (screen.vm ? screen.vm.totalText : "")
                    }
                    MetricDivider {}
                    Metric {
                        visible: screen.authorizedEdition
                        title: "已授权目录"
                        valueName: "summaryAuthorized"
                        value: screen.vm ? String(screen.vm.authorizedLocationCount) : "0"
                    }
                    MetricDivider { visible: screen.authorizedEdition }
                    Metric {
                        title: "数据分类"
                        valueName: "summaryCount"
                        value: !screen.scanning && !screen.measured ? "—" : String(screen.groups.length) + " " + L.t("类")
                    }
                }
            }

            // ---- Notices ----
            Column {
                id: notices
                width: body.width
                spacing: 8

                Rectangle {
                    objectName: "scopeStatusRow"
                    visible: screen.vm && screen.vm.scopeLimited
                    width: notices.width
                    height: Math.max(40, scopeRow.implicitHeight + 12)
                    radius: 10
                    color: screen.tinted(DS.colors.brand, 0.055)
                    border.width: 1
                    border.color: screen.tinted(DS.colors.brand, 0.12)
                    SystemDataLabel {
                        id: scopeRow
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "folder.fill"
                        text: L.t("当前显示已授权文件夹中的数据。")
                        font: DS.font(12.5, Font.DemiBold)
                        color: DS.colors.brand
                    }
                    SystemDataLabel {
                        objectName: "moreAppDataButton"
                        visible: screen.vm && !screen.vm.hasAppDataCoverage
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "plus.circle.fill"
                        text: L.t("分析更多 App 数据")
                        font: DS.font(11.5, Font.Bold)
                        color: DS.colors.brand
                        enabled: !screen.scanning
                        opacity: enabled ? 1 : 0.45
                        TapHandler { onTapped: screen.vm.authorizeMoreAppDataAndScan() }
                    }
                }

                Item {
                    width: notices.width
                    height: Math.max(supporting.implicitHeight, warning.visible ? warning.implicitHeight : 0)
                    SystemDataLabel {
                        id: supporting
                        objectName: "supportingNotice"
                        x: 2
                        maxWidth: notices.width - 4 - (warning.visible ? warning.implicitWidth + 26 : 0)
                        symbol: "info.circle"
                        text: L.t("仅统计下方所列项目，不代表整台 Mac 的已用空间或可清理空间。")
                        font: DS.font(10.5, Font.Medium)
                        color: DS.colors.textMuted
                    }
                    SystemDataLabel {
                        id: warning
                        objectName: "unreadableWarning"
                        visible: screen.vm && screen.vm.inaccessiblePathCount > 0
                        anchors.right: parent.right
                        anchors.rightMargin: 2
                        symbol: "exclamationmark.triangle.fill"
                        text: L.t("部分位置暂时无法读取，结果可能不完整。")
                        font: DS.font(10.5, Font.DemiBold)
                        color: DS.colors.ember
                    }
                }

                SystemDataLabel {
                    objectName: "cleanupMessage"
                    readonly property var feedback: screen.vm ? screen.vm.cleanupFeedback : null
                    visible: !!feedback
                    x: 2
                    symbol: feedback && feedback.removedItemCount > 0 ? "checkmark.circle.fill" : "info.circle"
                    text: feedback ? feedback.message : ""
                    font: DS.font(10.5, Font.Medium)
                    color: DS.colors.textMuted
                }
            }

            // ---- Trends ----
            Card {
                objectName: "trendCard"
                width: body.width
                height: trendColumn.implicitHeight + 32
                Column {
                    id: trendColumn
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 12

                    Item {
                        width: trendColumn.width
                        height: Math.max(trendTitle.implicitHeight, period.height)
                        Text {
                            id: trendTitle
                            anchors.verticalCenter: parent.verticalCenter
                            text: L.t("空间变化")
                            font: DS.font(15, Font.Bold)
                            color: DS.colors.textPrimary
                        }
                        Row {
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            objectName: "trendHeaderControls"
                            spacing: 8  // a plain row's standard gap
                            SystemDataLabel {
                                objectName: "baselineButton"
                                anchors.verticalCenter: parent.verticalCenter
                                symbol: "scope"
                                text: L.t(screen.vm && screen.vm.hasCustomTrendBaseline ? "更新基准" : "设为基准")
                                font: DS.font(11.5, Font.Bold)
                                color: DS.colors.brand
                                enabled: !screen.scanning && screen.groups.length > 0
                                opacity: enabled ? 1 : 0.4
                                TapHandler { onTapped: screen.vm.setCurrentAsTrendBaseline() }
                            }
                            Text {
                                objectName: "restoreAutomaticButton"
                                visible: screen.vm && screen.vm.usesCustomTrendBaseline
                                anchors.verticalCenter: parent.verticalCenter
                                text: L.t("恢复自动")
                                font: DS.font(11.5, Font.DemiBold)
                                color: DS.colors.textMuted
                                TapHandler { onTapped: screen.vm.clearCustomTrendBaseline() }
                            }
                            Rectangle {
                                id: period
                                anchors.verticalCenter: parent.verticalCenter
                                width: periodRow.implicitWidth + 6
                                height: periodRow.implicitHeight + 6
                                radius: height / 2
                                color: DS.hex("#eef1f5")
                                Row {
                                    id: periodRow
                                    anchors.centerIn: parent
                                    spacing: 4
                                    PeriodButton {
                                        objectName: "periodButton7"
                                        text: "7 " + L.t("天")
                                        selected: screen.vm && !screen.vm.usesCustomTrendBaseline && screen.vm.trendDays === 7
                                        onTapped: screen.vm.choosePeriod(7)
                                    }
                                    PeriodButton {
                                        objectName: "periodButton30"
                                        text: "30 " + L.t("天")
                                        selected: screen.vm && !screen.vm.usesCustomTrendBaseline && screen.vm.trendDays === 30
                                        onTapped: screen.vm.choosePeriod(30)
                                    }
                                    PeriodButton {
                                        objectName: "customTrendButton"
                                        visible: screen.vm && screen.vm.hasCustomTrendBaseline
                                        text: L.t("自基准")
                                        selected: screen.vm && screen.vm.usesCustomTrendBaseline
                                        onTapped: screen.vm.chooseCustomBaseline()
                                    }
                                }
                            }
                        }
                    }

                    Text {
                        objectName: "trendPlaceholder"
                        visible: !(screen.vm && screen.vm.trendBaselineDay)
                        width: trendColumn.width
                        topPadding: 5
                        bottomPadding: 5
                        text: L.t("已记录今天的数据，明天即可查看空间变化。")
                        font: DS.font(12.5, Font.Medium)
                        color: DS.colors.textMuted
                        wrapMode: Text.Wrap
                    }
                    Text {
                        objectName: "baselineLine"
                        visible: !!(screen.vm && screen.vm.trendBaselineDay)
                        text: screen.vm ? screen.vm.baselineText : ""
                        font: DS.font(12.5, Font.Medium)
                        color: DS.colors.textMuted
                    }
                    Text {
                        objectName: "trendsEmpty"
                        visible: !!(screen.vm && screen.vm.trendBaselineDay) && screen.vm.trends.length === 0
                        width: trendColumn.width
                        topPadding: 3
                        bottomPadding: 3
                        text: L.t("所列数据暂无明显变化。")
                        font: DS.font(12.5, Font.Medium)
                        color: DS.colors.textMuted
                    }
                    Repeater {
                        model: screen.vm && screen.vm.trendBaselineDay ? screen.vm.trends.slice(0, 4) : []
                        Item {
                            objectName: "trendRow"
                            width: trendColumn.width
                            height: Math.max(trendLabel.implicitHeight, trendDelta.implicitHeight)
                            SystemDataLabel {
                                id: trendLabel
                                anchors.verticalCenter: parent.verticalCenter
                                symbol: modelData.symbol
                                text: L.t(modelData.title)
                                font: DS.font(12.5, Font.DemiBold)
                                color: DS.colors.textPrimary
                            }
                            Text {
                                id: trendDelta
                                objectName: "trendDelta"
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData.deltaText
                                font: DS.font(12.5, Font.Bold)
                                color: modelData.shrinking ? DS.hex("#1F8A5B") : DS.colors.ember
                            }
                        }
                    }
                }
            }

            // ---- Categories ----
            Card {
                objectName: "groupsCard"
                // Not from its own height: hidden, its column would lay out nothing and keep it
                // at 0, so a first scan that finds nothing could never show the empty text.
                visible: screen.groups.length > 0 || !screen.scanning
                width: body.width
                height: groupColumn.implicitHeight
                clip: true
                Column {
                    id: groupColumn
                    width: parent.width
                    Text {
                        objectName: "groupsEmpty"
                        visible: screen.groups.length === 0 && !screen.scanning && screen.measured
                        width: groupColumn.width
                        padding: 30
                        horizontalAlignment: Text.AlignHCenter
                        text: L.t("当前范围内未发现专项数据。")
                        font: DS.font(13, Font.Medium)
                        color: DS.colors.textMuted
                    }
                    Text {
                        objectName: "groupsNotScanned"
                        visible: screen.groups.length === 0 && !screen.scanning && !screen.measured
                        width: groupColumn.width
                        padding: 30
                        horizontalAlignment: Text.AlignHCenter
                        text: L.t("点击“重新扫描”查看空间占用。")
                        font: DS.font(13, Font.Medium)
                        color: DS.colors.textMuted
                    }
                    Repeater {
                        model: screen.groups
                        SystemDataGroupRow {
                            width: groupColumn.width
                            group: modelData
                            first: index === 0
                            scanning: screen.scanning
                            cleaning: screen.vm ? screen.vm.cleaningTarget.length > 0 : false
                            onToggled: screen.vm.toggle(modelData.category)
                            onRevealRequested: function(path) { screen.vm.reveal(path); }
                            onOpenAppRequested: function(bundleID) { screen.vm.openManagingApp(bundleID); }
                            onCleanupRequested: function(kind, url) { screen.pendingCleanup = { kind: kind, url: url }; }
                        }
                    }
                }
            }
        }
    }

    ShellAlert {
        id: confirmDialog
        objectName: "systemDataConfirmDialog"
        width: 420
        title: L.t("清理 Xcode 构建缓存？")
        message: L.t("将删除 DerivedData 中可重新生成的构建缓存。项目源代码、归档、设备支持和模拟器数据不会删除。")
        primaryText: L.t("永久清理")
        primaryDestructive: true
        primaryName: "systemDataConfirmButton"
        secondaryText: L.t("取消")
        secondaryName: "systemDataCancelButton"
        onPrimaryClicked: {
            const target = screen.pendingCleanup;
            if (!target)
                return;
            screen.pendingCleanup = null;
            screen.vm.clean(target.kind, target.url);
        }
        onSecondaryClicked: screen.pendingCleanup = null
        onClosed: screen.pendingCleanup = null
    }

    // A white card with a hairline border.
    component Card: Rectangle {
        radius: 14
        color: "white"
        border.width: 1
        border.color: DS.colors.border
    }

    component Metric: Column {
        property string title
        property string value
        property string valueName
        spacing: 4
        Text {
            text: L.t(parent.title)
            font: DS.font(11.5, Font.DemiBold)
            color: DS.colors.textMuted
        }
        Text {
            objectName: parent.valueName
            text: parent.value
            font: DS.font(18, Font.Bold)
            color: DS.colors.textPrimary
        }
    }

    component MetricDivider: Item {
        width: visible ? 49 : 0
        height: 42
        Rectangle { x: 24; width: 1; height: parent.height; color: DS.colors.border }
    }

    component PeriodButton: Rectangle {
        id: periodButton
        property string text
        property bool selected: false
        signal tapped()
        width: visible ? periodLabel.implicitWidth + 24 : 0
        height: periodLabel.implicitHeight + 10
        radius: height / 2
        color: selected ? DS.colors.brand : "transparent"
        Text {
            id: periodLabel
            anchors.centerIn: parent
            text: periodButton.text
            font: DS.font(11.5, Font.Bold)
            color: periodButton.selected ? "white" : DS.colors.textSecondary
        }
        TapHandler { onTapped: periodButton.tapped() }
    }
}
