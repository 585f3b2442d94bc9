// Performance and energy: a summary of CPU, memory, swap and high-load apps, then the apps that
// may stutter, cost energy, keep the machine awake, and the rest. Only shows and samples.
import QtQuick
import QtQuick.Controls
import Harrowlight

Rectangle {
    id: screen
    property var vm: null
    // The detail shown in the sheet, captured when its row was pressed.
    property var selectedProcess: null
    readonly property bool hasResult: vm ? vm.hasResult : false
    readonly property bool scanning: vm ? vm.scanning : false

    color: DS.colors.content
    Component.onCompleted: if (vm) vm.startIfNeeded()
    Component.onDestruction: if (vm && vm.scanning) vm.cancel()

    DesktopIcons {}

    function openDetail(id) {
        const detail = vm ? vm.detail(id) : null;
        if (!detail || !detail.id)
            return;
        selectedProcess = detail;
        detailSheet.open();
    }

    function toneColor(tone) {
        switch (tone) {
        case "success": return DS.colors.success;
        case "warning": return DS.colors.scanGradientStart;
        case "danger": return DS.colors.danger;
        }
        return DS.colors.textMuted;
    }

    AdvancedFeatureHeader {
        id: header
        width: screen.width
        title: "性能与耗电诊断"
        subtitle: "找出持续占用资源、导致发热或阻止睡眠的 App"
        backScreen: "advanced"
        backTitle: "专业工具"

        Rectangle {
            id: sampleButton
            objectName: "sampleButton"
            width: sampleLabel.implicitWidth + 32
            height: sampleLabel.implicitHeight + 20
            radius: 10
            color: DS.colors.brand
            Row {
                id: sampleLabel
                anchors.centerIn: parent
                spacing: 6
                Text {
                    objectName: "sampleSymbol"
                    anchors.verticalCenter: parent.verticalCenter
                    text: DS.symbol(screen.vm ? screen.vm.buttonSymbol : "arrow.clockwise")
                    font.family: DS.symbolFontFamily
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    color: "white"
                }
                Text {
                    objectName: "sampleTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: screen.vm ? screen.vm.buttonTitle : ""
                    font: DS.font(13, Font.Bold)
                    color: "white"
                }
            }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: if (screen.vm) screen.vm.pressButton() }
        }
    }

    Flickable {
        id: scroller
        objectName: "performanceScroller"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: body.height + 36
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: body
            x: 30
            y: 18
            width: scroller.width - 60
            spacing: 14

            // Summary
            PerformanceCard {
                id: summary
                objectName: "summaryCard"
                width: body.width
                height: summaryRow.height + 34
                Row {
                    id: summaryRow
                    x: 17
                    y: 17
                    width: summary.width - 34
                    spacing: 0
                    Repeater {
                        model: screen.vm ? screen.vm.summaryMetrics : []
                        delegate: Row {
                            required property var modelData
                            required property int index
                            spacing: 0
                            Item {
                                visible: index > 0
                                width: 41
                                height: 42
                                anchors.verticalCenter: parent.verticalCenter
                                Rectangle {
                                    anchors.centerIn: parent
                                    width: 1
                                    height: 42
                                    color: DS.colors.border
                                }
                            }
                            Column {
                                objectName: "summaryMetric"
                                spacing: 4
                                Text {
                                    objectName: "metricTitle"
                                    text: modelData.title
                                    font: DS.font(11, Font.DemiBold)
                                    color: DS.colors.textMuted
                                }
                                Text {
                                    objectName: "metricValue"
                                    text: modelData.value
                                    font: DS.font(17, Font.Bold)
                                    color: DS.colors.textPrimary
                                }
                                Row {
                                    spacing: 5
                                    Rectangle {
                                        visible: modelData.tone !== "muted"
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 6
                                        height: 6
                                        radius: 3
                                        color: screen.toneColor(modelData.tone)
                                    }
                                    Text {
                                        objectName: "metricStatus"
                                        text: modelData.status
                                        font: DS.font(10.5, Font.DemiBold)
                                        color: screen.toneColor(modelData.tone)
                                    }
                                }
                            }
                        }
                    }
                }
                Text {
                    objectName: "sampleNote"
                    anchors.right: parent.right
                    anchors.rightMargin: 17
                    anchors.verticalCenter: parent.verticalCenter
                    text: screen.vm ? screen.vm.sampleNote : ""
                    font: DS.font(11, Font.Medium)
                    color: DS.colors.textMuted
                }
            }

            // What the figures mean
            Row {
                width: body.width
                spacing: 5
                Text {
                    anchors.top: parent.top
                    anchors.topMargin: 1
                    text: DS.symbol("info.circle")
                    font.family: DS.symbolFontFamily
                    font.pixelSize: 13
                    color: DS.colors.textMuted
                }
                Text {
                    objectName: "infoLine"
                    width: body.width - 18
                    text: L.t("百分比显示当前资源占用，状态根据 10 秒平均负载和 macOS 内存压力综合判断。")
                    font: DS.font(11.5, Font.Medium)
                    color: DS.colors.textMuted
                    wrapMode: Text.Wrap
                }
            }

            // Nothing sampled yet
            PerformanceCard {
                objectName: "emptyCard"
                visible: !screen.hasResult && !screen.scanning
                width: body.width
                height: emptyText.implicitHeight + 56
                Text {
                    id: emptyText
                    objectName: "emptyText"
                    y: 28
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: L.t("尚未进行性能采样。")
                    font: DS.font(13, Font.Medium)
                    color: DS.colors.textMuted
                }
            }

            // The first sample running
            PerformanceCard {
                objectName: "samplingCard"
                visible: !screen.hasResult && screen.scanning
                width: body.width
                height: samplingColumn.implicitHeight + 48
                Column {
                    id: samplingColumn
                    x: 24
                    y: 24
                    width: parent.width - 48
                    spacing: 12
                    Rectangle {
                        objectName: "samplingBar"
                        property real value: screen.vm ? screen.vm.progressSeconds / screen.vm.sampleSeconds : 0
                        width: parent.width
                        height: 6
                        radius: 3
                        color: DS.colors.border2
                        Rectangle {
                            width: parent.width * Math.max(0, Math.min(1, parent.value))
                            height: parent.height
                            radius: 3
                            color: DS.colors.brand
                            Behavior on width { NumberAnimation { duration: 250 } }
                        }
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: L.t("正在观察持续占用情况，请保持常用 App 正常运行。")
                        font: DS.font(12.5, Font.Medium)
                        color: DS.colors.textMuted
                        wrapMode: Text.Wrap
                    }
                }
            }

            // The sections of a result, kept while a new sample runs
            Column {
                objectName: "sections"
                visible: screen.hasResult
                width: body.width
                spacing: 14
                PerformanceSection {
                    objectName: "slowSection"
                    width: parent.width
                    title: "可能导致卡顿"
                    symbol: "speedometer"
                    rows: screen.vm ? screen.vm.slowRows : []
                    emptyText: "未发现持续高负载 App。"
                    onProcessPressed: id => screen.openDetail(id)
                }
                PerformanceSection {
                    objectName: "energySection"
                    width: parent.width
                    title: "可能导致耗电或发热"
                    symbol: "flame.fill"
                    rows: screen.vm ? screen.vm.energyRows : []
                    emptyText: "未发现持续高 CPU App。"
                    onProcessPressed: id => screen.openDetail(id)
                }
                PerformanceSection {
                    objectName: "sleepSection"
                    width: parent.width
                    title: "阻止睡眠"
                    symbol: "moon.zzz.fill"
                    rows: screen.vm ? screen.vm.sleepRows : []
                    emptyText: "未发现第三方进程正在阻止睡眠。"
                    sleepRows: true
                }
                PerformanceSection {
                    objectName: "normalSection"
                    width: parent.width
                    title: "当前正常"
                    symbol: "checkmark.circle.fill"
                    rows: screen.vm ? screen.vm.normalRows : []
                    emptyText: "暂无其他可展示的运行中 App。"
                    onProcessPressed: id => screen.openDetail(id)
                }
            }
        }
    }

    PerformanceProcessDetail {
        id: detailSheet
        vm: screen.vm
        process: screen.selectedProcess
        onClosed: screen.selectedProcess = null
    }
}
