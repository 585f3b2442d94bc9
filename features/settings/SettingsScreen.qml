// The settings page: general switches and the language, scan folders (editions that need them),
// the access check's row, duplicate-scan exclusions and the about section, with their alerts
// and sheets. Everything it shows and does goes through the view model.
import QtQuick
import QtQuick.Controls
import Harrowlight

Rectangle {
    id: screen
    property var vm: null
    property var updater: null
    readonly property var authorizedFolders: vm ? vm.authorizedFolders : []

    color: DS.colors.content

    // The page is made for each showing (and each language): its state starts afresh.
    Component.onCompleted: if (vm) { vm.updater = updater; vm.screenShown(); }
    Component.onDestruction: if (vm) vm.screenHidden()
    onUpdaterChanged: if (vm) vm.updater = updater

    ScrollView {
        id: scroller
        objectName: "settingsScroller"
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        clip: true

        Column {
            id: page
            x: 30
            width: scroller.availableWidth - 60
            topPadding: 26
            bottomPadding: 30
            spacing: 0
            visible: screen.vm !== null

            Text {
                objectName: "settingsTitle"
                bottomPadding: 22
                text: L.t("设置")
                font: DS.typography.title
                color: DS.colors.textPrimary
            }

            SettingsSection {
                objectName: "generalSection"
                title: "通用"
                SettingsLanguageRow { vm: screen.vm }
                SettingsDivider { visible: loginRow.visible }
                SettingsToggleRow {
                    id: loginRow
                    objectName: "launchAtLoginRow"
                    visible: screen.vm ? screen.vm.supportsLoginItem : false
                    switchName: "launchAtLoginSwitch"
                    title: "随系统启动"
                    subtitle: "登录时在后台静默运行"
                    isOn: screen.vm ? screen.vm.launchAtLogin : false
                    onToggled: screen.vm.toggleLaunchAtLogin()
                }
                SettingsDivider {}
                SettingsToggleRow {
                    objectName: "menuBarIconRow"
                    switchName: "menuBarIconSwitch"
                    title: "菜单栏图标"
                    subtitle: "在菜单栏常驻；开启时关闭窗口会从 Dock 隐去、仅留菜单栏后台运行，关闭此项则关窗即退出"
                    isOn: screen.vm ? screen.vm.menuBarIcon : true
                    onToggled: screen.vm.toggleMenuBarIcon()
                }
            }

            SettingsSection {
                objectName: "scanFolderSection"
                visible: screen.vm ? screen.vm.requiresAuthorizedScanFolders : false
                title: "扫描目录"
                SettingsValueRow {
                    objectName: "noAuthorizedFolderRow"
                    visible: screen.authorizedFolders.length === 0
                    title: "已授权目录"
                    value: "尚未添加"
                }
                SettingsDivider { visible: screen.authorizedFolders.length === 0 }
                Repeater {
                    model: screen.authorizedFolders
                    delegate: Column {
                        required property var modelData
                        width: parent ? parent.width : 0
                        SettingsFolderRow {
                            objectName: "authorizedFolderRow"
                            name: modelData.displayName
                            path: modelData.displayPath
                            onRemoveClicked: screen.vm.removeAuthorizedFolder(modelData.id)
                        }
                        SettingsDivider {}
                    }
                }
                SettingsAddRow {
                    objectName: "addScanFolderRow"
                    title: "添加扫描目录"
                    onActivated: screen.vm.addAuthorizedFolders()
                }
            }

            SettingsSection {
                objectName: "accessSection"
                title: "权限与诊断"
                AccessDiagnosticsSettingsRow { vm: screen.vm }
            }

            SettingsSection {
                objectName: "duplicatesSection"
                title: "重复文件"
                SettingsToggleRow {
                    objectName: "devDirsRow"
                    switchName: "devDirsSwitch"
                    title: "排除开发/构建目录"
                    subtitle: "重复扫描自动跳过 node_modules、Pods、DerivedData 等"
                    isOn: screen.vm ? screen.vm.useBuiltinDevDirs : true
                    onToggled: screen.vm.toggleBuiltinDevDirs()
                }
                SettingsDivider {}
                Repeater {
                    model: screen.vm ? screen.vm.excludePaths : []
                    delegate: Column {
                        required property var modelData
                        width: parent ? parent.width : 0
                        SettingsFolderRow {
                            objectName: "excludeRow"
                            path: modelData.display
                            symbolColor: DS.hex("#8fa2c4")
                            onRemoveClicked: screen.vm.removeExcludePath(modelData.path)
                        }
                        SettingsDivider {}
                    }
                }
                SettingsAddRow {
                    objectName: "addExcludeFolderRow"
                    title: "添加排除文件夹"
                    onActivated: screen.vm.addExcludeFolder()
                }
            }

            SettingsSection {
                objectName: "aboutSection"
                title: "关于"
                SettingsLinkRow {
                    objectName: "deviceInfoLinkRow"
                    title: "设备信息"
                    detail: "查看设备与授权信息 ›"
                    onActivated: screen.vm.openDeviceInfo()
                }
                SettingsDivider {}
                SettingsLinkRow {
                    objectName: "contactSupportLinkRow"
                    title: "联系我们"
                    detail: "获取帮助与反馈 ›"
                    onActivated: screen.vm.openContactSupport()
                }
                SettingsDivider {}
                SettingsLinkRow {
                    objectName: "activityLogLinkRow"
                    title: "操作记录"
                    detail: "查看历史操作 ›"
                    onActivated: screen.vm.openActivityLog()
                }
                SettingsDivider { visible: versionRow.visible }
                SettingsValueLinkRow {
                    id: versionRow
                    objectName: "currentVersionRow"
                    visible: screen.vm ? screen.vm.usesInAppUpdater : false
                    title: "当前版本"
                    value: screen.vm ? screen.vm.currentVersionDisplay : ""
                    link: "点击更新"
                    showsBadge: screen.vm ? screen.vm.showsCurrentVersionUpdateBadge : false
                    onActivated: screen.vm.checkForUpdates()
                }
                SettingsDivider {}
                SettingsRuleUpdateRow { vm: screen.vm }
            }
        }
    }

    // Alerts: each opens when its flag or notice appears and clears it however it closes.
    ShellAlert {
        id: loginItemAlert
        objectName: "loginItemAlert"
        readonly property bool wanted: screen.vm ? screen.vm.showLoginItemApproval : false
        onWantedChanged: wanted ? open() : close()
        title: L.t("随系统启动")
        message: L.t("请在系统设置中允许 Harrowlight 后台活动，然后返回此页面。")
        messageName: "loginItemAlertMessage"
        primaryText: L.t("打开系统设置授权")
        primaryName: "loginItemOpenSettings"
        secondaryText: L.t("取消")
        secondaryName: "loginItemCancel"
        onPrimaryClicked: screen.vm.openLoginItemSettings()
        onClosed: if (screen.vm) screen.vm.dismissLoginItemApproval()
    }
    ShellAlert {
        id: ruleNoticeAlert
        objectName: "ruleUpdateAlert"
        readonly property string notice: screen.vm ? screen.vm.ruleUpdateNotice : ""
        onNoticeChanged: notice.length > 0 ? open() : close()
        title: L.t("规则更新")
        message: notice
        messageName: "ruleUpdateAlertMessage"
        primaryText: L.t("好")
        primaryName: "ruleUpdateAlertOk"
        onClosed: if (screen.vm) screen.vm.clearRuleUpdateNotice()
    }
    ShellAlert {
        id: logNoticeAlert
        objectName: "diagnosticLogAlert"
        readonly property string notice: screen.vm ? screen.vm.diagnosticLogNotice : ""
        onNoticeChanged: notice.length > 0 ? open() : close()
        title: L.t("诊断日志")
        message: notice
        messageName: "diagnosticLogAlertMessage"
        primaryText: L.t("好")
        primaryName: "diagnosticLogAlertOk"
        onClosed: if (screen.vm) screen.vm.clearDiagnosticLogNotice()
    }

    // The user's update check: its progress while the feed is read, then its one answer.
    ShellAlert {
        id: updateCheckAlert
        objectName: "updateCheckAlert"
        readonly property string checkState: screen.vm ? screen.vm.updateCheckState : ""
        readonly property bool available: checkState === "available"
        onCheckStateChanged: checkState.length > 0 ? open() : close()
        title: L.t(checkState === "checking" ? "正在检查更新"
                   : checkState === "upToDate" ? "已是最新版本"
                   : available ? "发现新版本"
                   : "检查更新失败")
        message: screen.vm ? screen.vm.updateCheckMessage : ""
        messageName: "updateCheckMessage"
        busy: checkState === "checking"
        primaryText: L.t(checkState === "checking" ? "取消" : available ? "前往下载" : "好")
        primaryName: "updateCheckPrimary"
        secondaryText: available ? L.t("稍后再说") : ""
        secondaryName: "updateCheckLater"
        onPrimaryClicked: if (available) screen.vm.openUpdateDownloadPage()
        onClosed: if (screen.vm) screen.vm.dismissUpdateCheck()
    }

    SettingsDeviceInfoSheet { vm: screen.vm }
    SettingsContactSheet { vm: screen.vm }
}
