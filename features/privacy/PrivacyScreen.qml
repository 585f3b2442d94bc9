// Privacy cleanup: the cookies, history and downloads the browsers keep, as a tree of browser,
// kind and record to tick, with a search, and the permanent clean with its confirmation, the
// prompt to quit running browsers and the outcome. The view model does the work.
import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Harrowlight

Rectangle {
    id: screen
    property var vm: null
    property bool confirming: false

    readonly property bool scanning: vm ? vm.scanning : false
    readonly property bool cleaning: vm ? vm.cleaning : false
    readonly property bool hasGroups: vm ? vm.hasGroups : false
    readonly property int selectedCount: vm ? vm.selectedCount : 0

    color: DS.colors.content
    Component.onCompleted: if (vm) vm.startIfNeeded()

    Column {
        anchors.fill: parent
        spacing: 0

        AdvancedFeatureHeader {
            id: header
            objectName: "privacyHeader"
            width: parent.width
            title: "隐私清理"
            subtitle: screen.scanning ? "正在扫描浏览器隐私数据…"
                    : screen.hasGroups ? "按浏览器与类别归类，可展开逐条选择。清理将彻底删除、不可恢复。"
                    : "未发现可清理的浏览器隐私数据。"
            backScreen: "advanced"
            backTitle: "专业工具"
            AdvancedRescanButton {
                objectName: "privacyRescanButton"
                title: "重新扫描"
                scanningTitle: "扫描中…"
                scanning: screen.scanning || screen.cleaning
                onClicked: if (screen.vm) screen.vm.rescan()
            }
        }

        IncompleteFileScanWarning {
            id: warning
            width: parent.width
            unreadableDirectoryCount: screen.vm ? screen.vm.unreadableBrowserCount : 0
        }

        // Search
        Item {
            id: searchArea
            width: parent.width
            height: searchBar.height + 24
            Rectangle {
                id: searchBar
                objectName: "privacySearchBar"
                x: 30
                y: 12
                width: parent.width - 60
                height: searchRow.implicitHeight + 16
                radius: 8
                color: DS.hex("#f4f6f8")
                Row {
                    id: searchRow
                    x: 12
                    width: parent.width - 24
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Text {
                        text: DS.symbol("magnifyingglass")
                        font.family: DS.symbolFontFamily
                        font.pixelSize: 13
                        color: DS.colors.textMuted
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Item {
                        width: searchRow.width - 21
                        height: field.implicitHeight
                        anchors.verticalCenter: parent.verticalCenter
                        TextInput {
                            id: field
                            objectName: "privacySearchField"
                            width: parent.width
                            text: screen.vm ? screen.vm.searchText : ""
                            font: DS.font(13, Font.Normal)
                            color: DS.colors.textPrimary
                            selectByMouse: true
                            clip: true
                            onTextEdited: if (screen.vm) screen.vm.searchText = text
                        }
                        Text {
                            objectName: "privacySearchPlaceholder"
                            visible: field.text.length === 0
                            text: L.t("搜索网站或文件名")
                            font: DS.font(13, Font.Normal)
                            color: DS.colors.textMuted
                        }
                    }
                }
            }
        }

        // Content
        Item {
            id: contentRegion
            objectName: "privacyContent"
            width: parent.width
            height: screen.height - header.height - warning.height - searchArea.height - footer.height

            ListView {
                id: list
                objectName: "privacyList"
                anchors.fill: parent
                clip: true
                visible: screen.hasGroups
                model: screen.vm ? screen.vm.rows : null
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: Loader {
                    id: rowLoader
                    required property string rowType
                    required property string rowId
                    required property string title
                    required property var description
                    required property var symbol
                    required property var count
                    required property int checkState
                    required property var expanded
                    required property var iconPath
                    width: ListView.view.width
                    sourceComponent: rowType === "browser" ? browserRow : rowType === "kind" ? kindRow : recordRow

                    Component {
                        id: browserRow
                        BrowserRow {
                            vm: screen.vm
                            rowId: rowLoader.rowId
                            title: rowLoader.title
                            count: rowLoader.count
                            checkState: rowLoader.checkState
                            expanded: rowLoader.expanded === true
                            iconPath: rowLoader.iconPath ? rowLoader.iconPath : ""
                        }
                    }
                    Component {
                        id: kindRow
                        KindRow {
                            vm: screen.vm
                            rowId: rowLoader.rowId
                            title: rowLoader.title
                            description: rowLoader.description ? rowLoader.description : ""
                            symbol: rowLoader.symbol ? rowLoader.symbol : ""
                            count: rowLoader.count
                            checkState: rowLoader.checkState
                            expanded: rowLoader.expanded === true
                        }
                    }
                    Component {
                        id: recordRow
                        RecordRow {
                            vm: screen.vm
                            rowId: rowLoader.rowId
                            title: rowLoader.title
                            count: rowLoader.count
                            checked: rowLoader.checkState === 2
                        }
                    }
                }
                footer: Item { width: list.width; height: 12 }
            }

            Row {
                objectName: "privacyScanning"
                anchors.centerIn: parent
                visible: !screen.hasGroups && screen.scanning
                spacing: 8
                Spinner {
                    objectName: "privacyScanningSpinner"
                    running: parent.visible
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: L.t("正在扫描…")
                    font: DS.font(13, Font.Normal)
                    color: DS.colors.textMuted
                    anchors.verticalCenter: parent.verticalCenter
                }
            }

            Column {
                objectName: "privacyEmpty"
                anchors.centerIn: parent
                visible: !screen.hasGroups && !screen.scanning
                spacing: 10
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: DS.symbol("checkmark.shield.fill")
                    font.family: DS.symbolFontFamily
                    font.pixelSize: 41
                    color: DS.colors.success
                }
                Text {
                    objectName: "privacyEmptyText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L.t("没有发现可清理的浏览器隐私数据")
                    font: DS.font(13.5, Font.Medium)
                    color: DS.colors.textMuted
                }
            }
        }

        // Footer
        Rectangle {
            id: footer
            objectName: "privacyFooter"
            width: parent.width
            height: cleanButton.height + 30
            color: DS.hex("#fbfcfe")
            Rectangle {
                width: parent.width
                height: 1
                color: DS.colors.border2
            }
            Text {
                objectName: "privacySummary"
                x: 30
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 60 - cleanButton.width - 16
                elide: Text.ElideRight
                text: L.tf("已选 %lld 项", [String(screen.selectedCount)])
                font: DS.font(17, Font.Bold)
                color: DS.colors.textPrimary
            }
            Item {
                id: cleanButton
                objectName: "privacyCleanButton"
                readonly property bool active: screen.selectedCount > 0 && !screen.cleaning
                enabled: active
                width: cleanLabel.implicitWidth + 48
                height: cleanLabel.implicitHeight + 24
                anchors.right: parent.right
                anchors.rightMargin: 30
                anchors.verticalCenter: parent.verticalCenter

                DropShadow {
                    anchors.fill: fill
                    source: fill
                    visible: cleanButton.active
                    color: Qt.rgba(DS.colors.brand.r, DS.colors.brand.g, DS.colors.brand.b, 0.42)
                    radius: 12
                    samples: 25
                    verticalOffset: 8
                    transparentBorder: true
                }
                DiagonalGradient {
                    id: fill
                    objectName: "privacyCleanButtonFill"
                    anchors.fill: parent
                    radius: 11
                    startColor: cleanButton.active ? DS.hex("#3b82f6") : DS.colors.textFaint
                    endColor: cleanButton.active ? DS.colors.brand : DS.colors.textFaint
                }
                Row {
                    id: cleanLabel
                    anchors.centerIn: parent
                    spacing: 7
                    Spinner {
                        objectName: "privacyCleanSpinner"
                        visible: screen.cleaning
                        running: screen.cleaning
                        color: "white"
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        objectName: "privacyCleanTitle"
                        text: L.t("立即清理")
                        font: DS.font(15, Font.Bold)
                        color: "white"
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: if (screen.selectedCount > 0) screen.confirming = true
                }
            }
        }
    }

    onConfirmingChanged: confirming ? confirmDialog.open() : confirmDialog.close()
    readonly property bool prompting: vm ? vm.hasRunningPrompt : false
    onPromptingChanged: prompting ? runningAlert.open() : runningAlert.close()
    readonly property bool reporting: vm ? vm.hasResultMessage : false
    onReportingChanged: reporting ? resultAlert.open() : resultAlert.close()

    ShellAlert {
        id: confirmDialog
        objectName: "privacyConfirmDialog"
        width: 420
        title: L.tf("彻底删除所选 %lld 项？", [String(screen.selectedCount)])
        message: L.t("将被彻底删除、不可恢复（浏览器会按需重新生成）。")
        primaryText: L.t("彻底删除")
        primaryDestructive: true
        primaryName: "privacyConfirmButton"
        secondaryText: L.t("取消")
        secondaryName: "privacyConfirmCancel"
        onPrimaryClicked: {
            screen.confirming = false;
            if (screen.vm)
                screen.vm.requestClean();
        }
        onSecondaryClicked: screen.confirming = false
        onClosed: screen.confirming = false
    }

    ShellAlert {
        id: runningAlert
        objectName: "privacyRunningAlert"
        width: 420
        title: L.t("有浏览器正在运行")
        messageName: "privacyRunningMessage"
        message: {
            const names = screen.vm ? screen.vm.runningPromptNames : [];
            return L.tf("%lld 款浏览器正在运行中，退出后开始清理：", [String(names.length)]) + "\n" + names.join(L.t("、"));
        }
        primaryText: L.t("全部退出")
        primaryDestructive: true
        primaryName: "privacyQuitAllButton"
        secondaryText: L.t("取消")
        secondaryName: "privacyQuitCancel"
        onPrimaryClicked: if (screen.vm) screen.vm.quitAndClean()
        onClosed: if (screen.vm && screen.vm.hasRunningPrompt) screen.vm.cancelRunningPrompt()
    }

    ShellAlert {
        id: resultAlert
        objectName: "privacyResultAlert"
        title: L.t("清理完成")
        messageName: "privacyResultMessage"
        message: screen.vm ? screen.vm.resultMessage : ""
        primaryText: L.t("好")
        primaryName: "privacyResultOk"
        onClosed: if (screen.vm) screen.vm.clearResultMessage()
    }
}
