// Background item management: header with rescan, the four tabs with counts and help, the
// column titles, and the tab's groups, components or empty state; the clean-up confirmation
// and the alert that can send the user to System Settings. All state is the view model's.
import QtQuick
import QtQuick.Controls
import Harrowlight

Rectangle {
    id: screen
    property var vm: null
    // View state that starts over whenever the screen is built.
    property string helpTab: ""
    property var pendingResidualCleanup: []
    readonly property bool scanning: vm ? vm.scanning : false
    readonly property var columns: vm ? vm.columnTitles : ["", "", "", ""]

    color: DS.colors.content

    Component.onCompleted: {
        if (vm)
            vm.showIfNeeded();
        showErrorIfAny();
    }

    // The same rule for the header's "清理全部" and every group's "清理": only dead, orphaned
    // definitions are offered, and nothing opens when none is left.
    function requestResidualCleanup(groupId) {
        const ids = vm.residualCleanupTargets(groupId);
        if (ids.length === 0)
            return;
        pendingResidualCleanup = ids;
        cleanupConfirmation.message = vm.cleanupConfirmationMessage(ids.length);
        cleanupConfirmation.open();
    }

    // The error alert mirrors the view model: open while it holds a message.
    function showErrorIfAny() {
        if (vm && vm.hasError && !errorAlert.visible)
            errorAlert.open();
    }
    Connections {
        target: screen.vm
        function onChanged() { screen.showErrorIfAny() }
    }

    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationActive && screen.vm)
                screen.vm.applicationBecameActive();
        }
    }

    Column {
        anchors.fill: parent
        spacing: 0

        AdvancedFeatureHeader {
            id: header
            width: screen.width
            title: "后台项目管理"
            subtitle: screen.scanning ? "正在扫描后台项目…" : "管理开机启动、后台服务与 App 扩展，了解每个项目何时运行"
            backScreen: "advanced"
            backTitle: "专业工具"

            AdvancedRescanButton {
                objectName: "rescanButton"
                scanning: screen.scanning
                title: "重新扫描"
                scanningTitle: "扫描中…"
                onClicked: screen.vm.scan()
            }
        }

        // Tab bar.
        Item {
            width: screen.width
            height: tabRow.height + 20
            Row {
                id: tabRow
                x: 30
                y: 10
                width: parent.width - 60
                spacing: 6
                // Four cells that stay, so an open help panel survives every change of the counts.
                Repeater {
                    model: 4
                    delegate: Rectangle {
                        id: cell
                        objectName: "tab_" + index
                        required property int index
                        readonly property var modelData: screen.vm ? screen.vm.tabs[index]
                                                                   : ({ title: "", label: "", symbol: "", count: 0, selected: false, helpLabel: "" })
                        readonly property bool selected: modelData.selected
                        width: (tabRow.width - 18) / 4
                        height: cellContent.implicitHeight + 18
                        radius: 9
                        color: selected ? DS.colors.brand : DS.hex("#eef1f5")

                        TapHandler { onTapped: screen.vm.selectTab(cell.modelData.title) }

                        Row {
                            id: cellContent
                            anchors.centerIn: parent
                            spacing: 6
                            readonly property color tint: cell.selected ? "white" : DS.colors.textSecondary
                            Text {
                                id: tabSymbol
                                text: DS.symbol(cell.modelData.symbol)
                                font.family: DS.symbolFontFamily
                                font.pixelSize: 13
                                color: cellContent.tint
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            // One line, shrinking to 0.82 of its size before the cell runs out.
                            TextMetrics {
                                id: titleMetrics
                                font: DS.font(12, Font.DemiBold)
                                text: cell.modelData.label
                            }
                            Text {
                                id: tabTitle
                                objectName: "tabTitle"
                                readonly property real room: cell.width - 8 - tabSymbol.implicitWidth - 20
                                                             - tabCount.width - 3 * cellContent.spacing
                                readonly property real scale: titleMetrics.advanceWidth > room
                                                              ? Math.max(0.82, room / titleMetrics.advanceWidth) : 1
                                text: cell.modelData.label
                                font: DS.font(12 * scale, Font.DemiBold)
                                color: cellContent.tint
                                width: Math.min(implicitWidth, room)
                                elide: Text.ElideRight
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Item {
                                id: helpButton
                                objectName: "helpButton_" + cell.index
                                width: 20
                                height: 20
                                anchors.verticalCenter: parent.verticalCenter
                                Text {
                                    anchors.centerIn: parent
                                    text: DS.symbol("questionmark.circle")
                                    font.family: DS.symbolFontFamily
                                    font.pixelSize: 13
                                    color: cellContent.tint
                                }
                                HoverHandler { id: helpHover }
                                // Not over an open help panel, whose pointer rests here.
                                ToolTip.visible: helpHover.hovered && screen.helpTab === ""
                                ToolTip.text: L.t("了解此分类")
                                ToolTip.delay: 600
                                Accessible.name: cell.modelData.helpLabel
                                TapHandler {
                                    onTapped: {
                                        screen.vm.selectTab(cell.modelData.title);
                                        screen.helpTab = cell.modelData.title;
                                    }
                                }
                                BackgroundTabHelp {
                                    objectName: "helpPopover_" + cell.index
                                    tabTitle: cell.modelData.title
                                    vm: screen.vm
                                    anchorItem: helpButton
                                    // Only the tab named by helpTab shows its panel, so at most one is open.
                                    shown: screen.helpTab === cell.modelData.title
                                    onDismissed: if (screen.helpTab === cell.modelData.title) screen.helpTab = ""
                                }
                            }
                            Rectangle {
                                id: tabCount
                                objectName: "tabCount"
                                width: countText.implicitWidth + 12
                                height: countText.implicitHeight + 4
                                radius: height / 2
                                color: cell.selected ? Qt.rgba(1, 1, 1, 0.2) : Qt.rgba(0, 0, 0, 0.05)
                                anchors.verticalCenter: parent.verticalCenter
                                Text {
                                    id: countText
                                    anchors.centerIn: parent
                                    text: cell.modelData.count
                                    font: DS.font(10, Font.Bold)
                                    color: cellContent.tint
                                }
                            }
                        }
                    }
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: DS.colors.border2
            }
        }

        // Column header.
        Item {
            id: columnHeader
            width: screen.width
            height: 22 + 18
            Row {
                x: 30
                width: parent.width - 60
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    objectName: "columnFirst"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 132 - 112 - 104
                    text: screen.columns[0]
                    font: DS.font(12.5, Font.DemiBold)
                    color: DS.colors.textMuted
                }
                ElidedText {
                    objectName: "columnSecond"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 132
                    text: screen.columns[1]
                    font: DS.font(12.5, Font.DemiBold)
                    color: DS.colors.textMuted
                }
                // Kept clear of the next column's title on both sides; a title longer than its
                // column ("Im Hintergrund") goes on two lines.
                Text {
                    objectName: "columnThird"
                    width: 112
                    leftPadding: 6
                    rightPadding: 6
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: screen.columns[2]
                    font: DS.font(12.5, Font.DemiBold)
                    color: DS.colors.textMuted
                }
                Item {
                    width: 104
                    height: 18
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        objectName: "columnFourth"
                        visible: !(screen.vm && screen.vm.showsCleanAll)
                        anchors.verticalCenter: parent.verticalCenter
                        text: screen.columns[3]
                        font: DS.font(12.5, Font.DemiBold)
                        color: DS.colors.textMuted
                    }
                    StartupBorderedButton {
                        objectName: "cleanAllButton"
                        visible: screen.vm && screen.vm.showsCleanAll
                        anchors.verticalCenter: parent.verticalCenter
                        title: "清理全部"
                        maximumWidth: parent.width
                        active: screen.vm ? !screen.vm.cleaningResiduals : false
                        onClicked: screen.requestResidualCleanup("")
                    }
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: DS.colors.border2
            }
        }

        // Content.
        Item {
            id: content
            width: screen.width
            height: screen.height - header.height - tabRow.height - 20 - columnHeader.height
            readonly property bool showsComponents: screen.vm && screen.vm.selectedTab === "App 扩展"
                                                    && screen.vm.components.length > 0
            readonly property bool showsGroups: screen.vm && screen.vm.rows.length > 0

            Row {
                objectName: "scanningIndicator"
                visible: screen.vm ? screen.vm.showsScanningIndicator : false
                anchors.centerIn: parent
                spacing: 9
                Spinner {
                    size: 16
                    running: parent.visible
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: L.t("正在扫描后台项目…")
                    font: DS.font(13)
                    color: DS.colors.textMuted
                    anchors.verticalCenter: parent.verticalCenter
                }
            }

            ListView {
                objectName: "componentList"
                anchors.fill: parent
                visible: !(screen.vm && screen.vm.showsScanningIndicator) && content.showsComponents
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: screen.vm ? screen.vm.componentModel : null
                footer: Item { height: 12 }
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: ComponentRow {
                    required property var row
                    width: ListView.view.width
                    component: row
                    vm: screen.vm
                }
            }

            ListView {
                objectName: "groupList"
                anchors.fill: parent
                visible: !(screen.vm && screen.vm.showsScanningIndicator) && !content.showsComponents && content.showsGroups
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: screen.vm ? screen.vm.rowModel : null
                footer: Item { height: 12 }
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: BackgroundGroupRow {
                    required property var row
                    width: ListView.view.width
                    group: row
                    vm: screen.vm
                    onCleanRequested: screen.requestResidualCleanup(row.id)
                }
            }

            Column {
                objectName: "emptyState"
                visible: screen.vm ? !screen.vm.showsScanningIndicator && !content.showsComponents && !content.showsGroups : false
                anchors.centerIn: parent
                spacing: 11
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: DS.symbol(screen.vm ? screen.vm.emptySymbol : "power")
                    font.family: DS.symbolFontFamily
                    font.pixelSize: 37
                    color: DS.colors.success
                }
                Text {
                    objectName: "emptyText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: screen.vm ? screen.vm.emptyText : ""
                    font: DS.font(13.5, Font.Medium)
                    color: DS.colors.textMuted
                }
            }
        }
    }

    ShellAlert {
        id: cleanupConfirmation
        objectName: "cleanupConfirmation"
        title: L.t("清理残留项目？")
        messageName: "cleanupConfirmationMessage"
        primaryText: L.t("清理")
        primaryName: "cleanupConfirm"
        primaryDestructive: true
        secondaryText: L.t("取消")
        secondaryName: "cleanupCancel"
        onPrimaryClicked: {
            const ids = screen.pendingResidualCleanup;
            screen.pendingResidualCleanup = [];
            screen.vm.cleanResidualIds(ids);
        }
        onClosed: screen.pendingResidualCleanup = []
    }

    ShellAlert {
        id: errorAlert
        objectName: "errorAlert"
        title: L.t("操作未完成")
        message: screen.vm ? screen.vm.errorMessage : ""
        messageName: "errorAlertMessage"
        readonly property bool offersSettings: screen.vm ? screen.vm.offersSystemSettings : false
        primaryText: L.t(offersSettings ? "前往系统设置" : "好")
        primaryName: "errorPrimary"
        secondaryText: offersSettings ? L.t("取消") : ""
        secondaryName: "errorCancel"
        onPrimaryClicked: {
            if (offersSettings)
                screen.vm.goToSystemSettings();
            else
                screen.vm.dismissError();
        }
        onClosed: if (screen.vm) screen.vm.dismissError()
    }
}
