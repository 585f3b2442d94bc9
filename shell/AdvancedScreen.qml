// The advanced hub: one card per advanced tool the edition offers; a click opens the tool.
import QtQuick
import QtQuick.Controls
import Harrowlight

ScreenScaffold {
    id: hub
    title: "专业工具"

    readonly property var features: {
        const caps = AppState.capabilities;
        const all = [
            { screen: "security", icon: "checkmark.shield.fill", desc: "广告软件 · 浏览器劫持 · 隐藏启动项 · 可疑程序",
              start: DS.colors.emberGradientStart, end: DS.colors.emberGradientEnd, flag: "supportsSecurityScanning" },
            { screen: "privacy", icon: "eye.slash.fill", desc: "浏览记录 · Cookie · 缓存痕迹 · 最近文件记录",
              start: DS.colors.brandGradientStart, end: DS.colors.brandGradientEnd, flag: "supportsBrowserPrivacyCleanup" },
            { screen: "startup", icon: "power", desc: "管理开机启动、后台服务与 App 扩展，了解运行方式与影响",
              start: DS.hex("#1F8A5B"), end: DS.hex("#2fb37a"), flag: "supportsThirdPartyStartupManagement" },
            { screen: "systemData", icon: "internaldrive.fill", desc: "Docker · 虚拟机 · Xcode · 设备备份 · 大型 App 数据",
              start: DS.hex("#6A4FF0"), end: DS.hex("#8B6FF7"), flag: "supportsSystemDataAnalysis" },
            { screen: "diskMap", icon: "square.grid.3x3.square", desc: "用嵌套方块一眼看清哪些文件夹占用了空间",
              start: DS.hex("#0E8FA8"), end: DS.hex("#34B6CC"), flag: "supportsDiskMap" },
            { screen: "performance", icon: "waveform.path.ecg", desc: "持续 CPU · 内存压力 · Swap · 睡眠阻止项",
              start: DS.hex("#D96B35"), end: DS.hex("#F29A52"), flag: "supportsPerformanceDiagnostics" }
        ];
        return all.filter(f => caps[f.flag] === true);
    }

    // The lazily built grid scrolls itself: two flexible columns 14 apart, each cell carrying
    // the gap at its trailing side; 2 leading, 28 trailing, 5 above, 20 below.
    GridView {
        id: grid
        objectName: "featureGrid"
        anchors.fill: parent
        anchors.leftMargin: 2
        anchors.rightMargin: 28 - 14
        topMargin: 5
        bottomMargin: 20
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        cellWidth: Math.floor(width / 2)
        cellHeight: 108 + 12
        model: hub.features
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        delegate: Item {
            required property var modelData
            width: grid.cellWidth
            height: grid.cellHeight
            AdvancedFeatureCard {
                width: grid.cellWidth - 14
                screen: modelData.screen
                icon: modelData.icon
                desc: modelData.desc
                start: modelData.start
                end: modelData.end
                onActivated: AppState.open(modelData.screen)
            }
        }
    }
}
