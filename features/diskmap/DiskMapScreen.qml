// The disk map: scope and rescan in the header, three figures and the scan status, the
// whole-disk notices, the breadcrumbs, the treemap (or what stands in for it), the hint legend,
// the hover status and the hand-off to the cleaning screens. All state is the view model's.
import QtQuick
import QtQuick.Controls
import Harrowlight

Rectangle {
    id: screen
    property var vm: null
    readonly property bool scanning: vm ? vm.scanning : false
    readonly property bool partial: vm ? vm.resultIsPartial : false
    readonly property bool hasResult: vm ? vm.hasResult : false
    readonly property bool wholeDisk: vm ? vm.scope === "whole_disk" : false
    readonly property var crumbs: vm ? vm.breadcrumbs : []
    readonly property color attention: DS.hex("#E0653A")

    color: DS.colors.content

    function tinted(c, alpha) { return Qt.rgba(c.r, c.g, c.b, alpha); }
    function count(n) { return vm ? vm.countText(n) : String(n); }
    function bytes(n) { return vm ? vm.byteText(n) : ""; }
    // The menus are made when first opened: their items took a fifth of the screen's making,
    // and most visits open none.
    function menu(loader) {
        loader.active = true;
        return loader.item;
    }

    Component.onCompleted: if (vm) vm.startIfNeeded()
    Component.onDestruction: if (vm && vm.scanning) vm.cancel()

    AdvancedFeatureHeader {
        id: header
        width: screen.width
        title: "磁盘透视"
        subtitle: screen.vm && screen.vm.requiresAuthorizedFolders ? "查看已授权文件夹中哪些内容占用了空间"
                                                                 : "一屏查看三层目录的空间分布，点击文件夹放大细节"
        backScreen: "advanced"
        backTitle: "专业工具"

        Row {
            spacing: 10
            Item {
                id: scopeControl
                objectName: "scopeControl"
                width: scopeLabel.implicitWidth + 8
                height: 34
                enabled: !screen.scanning
                opacity: enabled ? 1 : 0.45
                Row {
                    id: scopeLabel
                    anchors.centerIn: parent
                    spacing: 5
                    readonly property bool authorized: screen.vm && screen.vm.requiresAuthorizedFolders
                    Text {
                        text: DS.symbol(scopeLabel.authorized ? "folder.badge.plus" : "folder")
                        font.family: DS.symbolFontFamily
                        font.pixelSize: 13
                        color: scopeLabel.authorized ? DS.colors.brand : DS.colors.textPrimary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        text: L.t(scopeLabel.authorized ? "添加授权文件夹" : "扫描位置")
                        font: DS.font(12.5, Font.DemiBold)
                        color: scopeLabel.authorized ? DS.colors.brand : DS.colors.textPrimary
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                TapHandler {
                    onTapped: {
                        if (scopeLabel.authorized)
                            screen.vm.addAuthorizedFolders();
                        else
                            screen.menu(scopeMenu).popup(scopeControl, 0, scopeControl.height);
                    }
                }
                Loader {
                    id: scopeMenu
                    active: false
                    sourceComponent: Menu {
                        objectName: "scopeMenu"
                        // The click that closes the menu is not also a click on the map beneath.
                        modal: true
                        dim: false
                        MenuItem { text: L.t("用户文件夹"); onTriggered: screen.vm.chooseHome() }
                        MenuItem {
                            text: L.t("整个磁盘")
                            visible: screen.vm && screen.vm.hasFullDiskFeatures
                            height: visible ? implicitHeight : 0
                            onTriggered: screen.vm.chooseWholeDisk()
                        }
                        MenuItem { text: L.t("选择其他文件夹…"); onTriggered: screen.vm.chooseFolder() }
                    }
                }
            }
            AdvancedRescanButton {
                objectName: "rescanButton"
                title: "重新扫描"
                scanningTitle: "停止扫描"
                stopMode: true
                scanning: screen.scanning
                onClicked: screen.scanning ? screen.vm.cancel() : screen.vm.rescan()
            }
        }
    }

    AuthorizedScanFolderPrompt {
        visible: screen.vm && screen.vm.needsAuthorization
        anchors.top: header.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        title: "授权后查看空间占用"
        message: "App Store 版本只统计你明确授权的文件夹，不会读取其他位置，也不会删除任何文件。"
        action: function() { screen.vm.addAuthorizedFolders(); }
    }

    Column {
        id: body
        visible: !(screen.vm && screen.vm.needsAuthorization)
        x: 30
        y: header.height + 16
        width: screen.width - 60
        height: screen.height - y - 18
        spacing: 12

        // Summary: three figures and the scan status.
        Rectangle {
            id: summary
            objectName: "summaryRow"
            width: body.width
            height: 64
            radius: 12
            color: "white"
            border.color: DS.colors.border
            border.width: 1
            Row {
                id: metrics
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 0
                // The figures keep their own widths while they fit; a long one (a folder's name)
                // gives way, truncated in its middle, to the status slot and 12 of space.
                readonly property real room: summary.width - 32 - 12 - (statusRow.width > 0 ? statusRow.width : 0) - 2 * 41
                property var naturalWidths: [0, 0, 0]
                // Shared out from the narrowest figure up: each takes its own width while that
                // is no more than an even share of what is left.
                readonly property var allotted: {
                    const order = [0, 1, 2].sort((a, b) => naturalWidths[a] - naturalWidths[b]);
                    let left = Math.max(0, room);
                    const out = [0, 0, 0];
                    for (let k = 0; k < 3; ++k) {
                        const i = order[k];
                        out[i] = Math.min(naturalWidths[i], left / (3 - k));
                        left -= out[i];
                    }
                    return out;
                }
                Repeater {
                    model: [
                        { title: "扫描位置", value: screen.vm ? screen.vm.rootDisplayName : "" },
                        { title: screen.wholeDisk ? "磁盘已用" : "所选位置合计",
                          value: (screen.partial || !screen.hasResult) ? (screen.scanning ? L.t("统计中…") : "—")
                                 : screen.bytes(screen.vm.wholeDiskUsedBytes !== undefined && screen.vm.wholeDiskUsedBytes !== null
                                                ? screen.vm.wholeDiskUsedBytes : screen.vm.rootBytes) },
                        { title: "文件数量",
                          value: (screen.partial || !screen.hasResult) ? "—" : screen.count(screen.vm.rootFileCount) }
                    ]
                    Row {
                        spacing: 0
                        Rectangle {
                            visible: index > 0
                            width: visible ? 41 : 0
                            height: 34
                            color: "transparent"
                            Rectangle { x: 20; width: 1; height: 34; color: DS.colors.border }
                        }
                        Column {
                            id: metric
                            spacing: 3
                            readonly property real natural: Math.max(metricTitle.implicitWidth, metricValue.implicitWidth)
                            onNaturalChanged: {
                                const widths = metrics.naturalWidths.slice();
                                widths[index] = natural;
                                metrics.naturalWidths = widths;
                            }
                            width: metrics.allotted[index]
                            Text {
                                id: metricTitle
                                width: Math.min(implicitWidth, metric.width)
                                text: L.t(modelData.title)
                                font: DS.font(11, Font.DemiBold)
                                color: DS.colors.textMuted
                                elide: Text.ElideRight
                            }
                            Text {
                                id: metricValue
                                objectName: "metric" + index
                                text: modelData.value
                                font: DS.font(15, Font.Bold)
                                color: DS.colors.textPrimary
                                elide: Text.ElideMiddle
                                width: Math.min(implicitWidth, metric.width)
                            }
                        }
                    }
                }
            }
            Row {
                id: statusRow
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                // The status slot.
                Row {
                    visible: screen.scanning && screen.hasResult
                    spacing: 6
                    anchors.verticalCenter: parent.verticalCenter
                    Spinner { objectName: "chipSpinner"; running: parent.visible; anchors.verticalCenter: parent.verticalCenter }
                    Column {
                        spacing: 1
                        Text {
                            objectName: "chipTitle"
                            text: L.t(screen.partial ? "正在统计，已显示完成的部分" : "正在后台刷新，先显示上次结果")
                            font: DS.font(11, Font.DemiBold)
                            color: DS.colors.textPrimary
                        }
                        Text {
                            visible: screen.vm && screen.vm.processedCount >= 1
                            text: screen.vm ? L.tf("已检查 %@ 个项目", [screen.count(screen.vm.processedCount)]) : ""
                            font: DS.font(10.5, Font.Medium)
                            color: DS.colors.textMuted
                        }
                    }
                }
                Text {
                    objectName: "updatedText"
                    visible: !screen.scanning && screen.hasResult
                    anchors.verticalCenter: parent.verticalCenter
                    text: screen.vm && screen.hasResult ? screen.vm.updatedText : ""
                    font: DS.font(11, Font.Medium)
                    color: DS.colors.textMuted
                }
                Row {
                    objectName: "unreadableWarning"
                    visible: screen.hasResult && !screen.partial && screen.vm.rootUnreadableCount > 0
                    spacing: 4
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        text: DS.symbol("exclamationmark.triangle.fill")
                        font.family: DS.symbolFontFamily
                        font.pixelSize: 11
                        color: screen.attention
                    }
                    Text {
                        width: Math.min(implicitWidth, 220)
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        text: screen.vm ? L.tf("%lld 个位置无法读取，结果可能偏小", [String(screen.vm.rootUnreadableCount)]) : ""
                        font: DS.font(11, Font.DemiBold)
                        color: screen.attention
                    }
                }
            }
        }

        // Whole-disk notices.
        Column {
            id: notices
            visible: screen.wholeDisk
            width: body.width
            spacing: 6
            component NoticeRow: Row {
                id: noticeRow
                property string icon
                property string text
                property string action
                signal triggered()
                spacing: 8
                width: notices.width
                Text {
                    text: DS.symbol(noticeRow.icon)
                    font.family: DS.symbolFontFamily
                    font.pixelSize: 11
                    color: DS.colors.textMuted
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    width: noticeRow.width - 40 - (actionButton.visible ? actionButton.width + 8 : 0)
                    text: noticeRow.text
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    font: DS.font(11.5, Font.Medium)
                    color: DS.colors.textSecondary2
                    anchors.verticalCenter: parent.verticalCenter
                }
                Rectangle {
                    id: actionButton
                    visible: noticeRow.action.length > 0
                    width: actionText.implicitWidth + 18
                    height: actionText.implicitHeight + 8
                    radius: height / 2
                    color: screen.tinted(DS.colors.brand, 0.08)
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        id: actionText
                        anchors.centerIn: parent
                        text: L.t(noticeRow.action)
                        font: DS.font(11, Font.DemiBold)
                        color: DS.colors.brand
                    }
                    TapHandler { onTapped: noticeRow.triggered() }
                }
            }
            NoticeRow {
                objectName: "fullDiskNotice"
                visible: screen.vm && !screen.vm.fullDiskAccessGranted
                icon: "lock.shield"
                text: L.t("未开启完全磁盘访问权限，部分位置读不到，会计入“系统和其他”。")
                action: "去开启"
                onTriggered: screen.vm.openFullDiskSettings()
            }
            NoticeRow {
                objectName: "overcountNotice"
                visible: screen.vm && screen.vm.wholeDiskOvercount > 0 && !screen.partial
                icon: "square.on.square"
                text: screen.vm ? L.tf("文件合计比磁盘已用空间多 %@，通常是因为 APFS 克隆副本共享存储空间，而这里按文件分别计算。",
                                       [screen.bytes(screen.vm.wholeDiskOvercount)]) : ""
            }
            NoticeRow {
                objectName: "otherUsersNotice"
                readonly property string status: screen.vm ? screen.vm.otherUsers : ""
                visible: (status === "measured" && screen.vm.otherUsersCount >= 1) || status === "needsApproval" || status === "unavailable"
                icon: "person.2"
                text: status === "measured"
                      ? L.tf("其他 %lld 个用户共占用 %@，只统计总量，不显示内容。", [String(screen.vm.otherUsersCount), screen.bytes(screen.vm.otherUsersBytes)])
                      : status === "needsApproval"
                        ? L.t("其他用户的占用需要启用 Harrowlight 辅助程序后才能单独统计，否则计入“系统和其他”。")
                        : L.t("暂时无法统计其他用户的占用，已计入“系统和其他”。请把 Harrowlight 放在“应用程序”文件夹后重试。")
                action: status === "needsApproval" ? "统计其他用户" : ""
                onTriggered: screen.vm.measureOtherUsers(true)
            }
            Row {
                objectName: "otherUsersMeasuring"
                visible: screen.vm && screen.vm.otherUsers === "measuring"
                spacing: 6
                Spinner { objectName: "otherUsersSpinner"; running: parent.visible; anchors.verticalCenter: parent.verticalCenter }
                Text { text: L.t("正在统计其他用户的占用…"); font: DS.font(11.5, Font.Medium); color: DS.colors.textMuted }
            }
        }

        // Breadcrumbs.
        Row {
            id: breadcrumbBar
            objectName: "breadcrumbBar"
            width: body.width
            height: 24
            spacing: 4
            component IconButton: Rectangle {
                id: iconButton
                property string symbol
                property color tint: DS.colors.textPrimary
                property string tip
                signal clicked()
                width: 22
                height: 22
                radius: 6
                color: DS.hex("#eef1f5")
                Accessible.role: Accessible.Button
                Accessible.name: L.t(iconButton.tip)
                Text {
                    anchors.centerIn: parent
                    text: DS.symbol(iconButton.symbol)
                    font.family: DS.symbolFontFamily
                    font.pixelSize: 11
                    font.weight: Font.Bold
                    color: iconButton.tint
                }
                HoverHandler { id: tipHover }
                ToolTip.visible: tipHover.hovered && iconButton.tip.length > 0
                ToolTip.text: L.t(iconButton.tip)
                TapHandler { enabled: iconButton.enabled; onTapped: iconButton.clicked() }
            }
            IconButton {
                objectName: "backButton"
                symbol: "chevron.left"
                enabled: screen.crumbs.length >= 2
                tint: enabled ? DS.colors.textPrimary : DS.colors.textFaint
                tip: "返回上一层"
                anchors.verticalCenter: parent.verticalCenter
                onClicked: screen.vm.goUp()
            }
            Flickable {
                width: breadcrumbBar.width - 30 - revealButton.width - crumbSize.width - 16
                height: 24
                contentWidth: crumbRow.implicitWidth
                clip: true
                flickableDirection: Flickable.HorizontalFlick
                Row {
                    id: crumbRow
                    spacing: 2
                    height: 24
                    Repeater {
                        model: screen.crumbs
                        Row {
                            spacing: 2
                            anchors.verticalCenter: parent.verticalCenter
                            readonly property bool last: index === screen.crumbs.length - 1
                            Text {
                                visible: index > 0
                                text: DS.symbol("chevron.right")
                                font.family: DS.symbolFontFamily
                                font.pixelSize: 9
                                font.weight: Font.Bold
                                color: DS.colors.textFaint
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text {
                                objectName: "crumb" + index
                                text: index === 0 ? screen.vm.rootDisplayName : modelData.name
                                font: DS.font(12.5, parent.last ? Font.Bold : Font.Medium)
                                color: parent.last ? DS.colors.textPrimary : DS.colors.brand
                                anchors.verticalCenter: parent.verticalCenter
                                TapHandler { enabled: !parent.parent.last; onTapped: screen.vm.cutDrillPath(index) }
                            }
                        }
                    }
                }
            }
            IconButton {
                id: revealButton
                objectName: "revealButton"
                visible: screen.crumbs.length > 0 && !screen.crumbs[screen.crumbs.length - 1].isVirtual
                symbol: "magnifyingglass"
                tip: "在访达中打开"
                anchors.verticalCenter: parent.verticalCenter
                onClicked: screen.vm.openCurrentInFinder()
            }
            Text {
                id: crumbSize
                visible: screen.crumbs.length >= 2
                text: visible ? screen.bytes(screen.crumbs[screen.crumbs.length - 1].bytes) : ""
                font: DS.font(12, Font.DemiBold)
                color: DS.colors.textMuted
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        // The map area.
        Rectangle {
            id: mapArea
            objectName: "mapArea"
            width: body.width
            height: body.height - y - footer.height - body.spacing
            radius: 12
            color: "white"
            border.color: DS.colors.border
            border.width: 1
            readonly property bool hasCurrent: screen.vm ? screen.vm.hasCurrent : false
            readonly property real currentBytes: screen.vm ? screen.vm.currentBytes : 0
            readonly property string state_: screen.scanning && (!hasCurrent || currentBytes === 0) ? "placeholder"
                                             : (hasCurrent && currentBytes !== 0) || screen.scanning ? "map"
                                             : hasCurrent ? "empty" : "none"

            DiskMapTreemap {
                id: treemap
                objectName: "treemap"
                anchors.fill: parent
                anchors.margins: 6
                vm: screen.vm
                visible: mapArea.state_ === "map"
                onContextMenuRequested: (x, y) => screen.menu(contextMenu).popup(treemap, x, y)
                HoverHandler {
                    onPointChanged: if (hovered) treemap.hoverAt(point.position.x, point.position.y)
                    onHoveredChanged: if (!hovered) treemap.hoverAt(-1, -1)
                }

                Repeater {
                    model: treemap.topBlocks
                    Item {
                        x: modelData.x; y: modelData.y; width: modelData.width; height: modelData.height
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.label
                        Accessible.onPressAction: if (modelData.canZoom) treemap.zoomTop(index)
                    }
                }
            }
            Loader {
                id: contextMenu
                active: false
                sourceComponent: Menu {
                    objectName: "treemapMenu"
                    modal: true
                    dim: false
                    MenuItem {
                        text: L.t("在访达中显示")
                        visible: treemap.canRevealHovered
                        height: visible ? implicitHeight : 0
                        onTriggered: treemap.revealHovered()
                    }
                    MenuItem {
                        text: L.t("进入此文件夹")
                        visible: treemap.canZoomHovered
                        height: visible ? implicitHeight : 0
                        onTriggered: treemap.zoomHovered()
                    }
                }
            }
            Column {
                visible: mapArea.state_ === "placeholder"
                anchors.centerIn: parent
                spacing: 10
                Spinner { objectName: "placeholderSpinner"; size: 32; running: parent.visible; anchors.horizontalCenter: parent.horizontalCenter }
                Text { text: L.t("正在统计空间占用…"); font: DS.font(13, Font.DemiBold); color: DS.colors.textPrimary; anchors.horizontalCenter: parent.horizontalCenter }
                Text {
                    objectName: "placeholderCount"
                    visible: screen.vm && screen.vm.processedCount >= 1
                    text: screen.vm ? L.tf("已检查 %@ 个项目", [screen.count(screen.vm.processedCount)]) : ""
                    font: DS.font(11.5, Font.Medium)
                    color: DS.colors.textMuted
                    anchors.horizontalCenter: parent.horizontalCenter
                }
            }
            Column {
                objectName: "emptyState"
                visible: mapArea.state_ === "empty"
                readonly property bool locked: screen.vm && screen.vm.currentUnreadableCount > 0
                anchors.centerIn: parent
                spacing: 6
                Text {
                    text: DS.symbol(parent.locked ? "lock.fill" : "tray")
                    font.family: DS.symbolFontFamily
                    font.pixelSize: 22
                    color: DS.colors.textFaint
                    anchors.horizontalCenter: parent.horizontalCenter
                }
                Text {
                    text: L.t(parent.locked ? "此位置无法读取，占用未知。" : "此位置没有占用空间的内容。")
                    font: DS.font(13, Font.Medium)
                    color: DS.colors.textMuted
                    anchors.horizontalCenter: parent.horizontalCenter
                }
            }
            Text {
                objectName: "noScanText"
                visible: mapArea.state_ === "none"
                anchors.centerIn: parent
                text: L.t("点击“重新扫描”查看空间占用。")
                font: DS.font(13, Font.Medium)
                color: DS.colors.textMuted
            }
        }

        // Footer: legend, hover status, read-only note and hand-offs.
        Column {
            id: footer
            width: body.width
            spacing: 8
            Row {
                objectName: "hintLegend"
                spacing: 14
                Accessible.role: Accessible.StaticText
                Repeater {
                    model: screen.wholeDisk ? ["safe", "personal", "appData", "critical", "otherAccount"]
                                            : ["safe", "personal", "appData", "critical"]
                    Row {
                        spacing: 5
                        Rectangle {
                            width: 8; height: 8; radius: 4
                            color: treemap.levelColor(modelData)
                            border.color: "white"; border.width: 1.2
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text { text: treemap.levelTitle(modelData); font: DS.font(11, Font.Medium); color: DS.colors.textSecondary2 }
                    }
                }
            }
            Column {
                spacing: 4
                width: footer.width
                Item {
                    width: parent.width
                    height: Math.max(18, clickHint.visible ? clickHint.implicitHeight : 0)
                    Row {
                        objectName: "hoverLine"
                        visible: treemap.hasHover
                        spacing: 6
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            text: DS.symbol(treemap.hoverIcon)
                            font.family: DS.symbolFontFamily
                            font.pixelSize: 12
                            color: DS.colors.textMuted
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            objectName: "hoverTitle"
                            text: treemap.hoverTitle
                            width: Math.min(implicitWidth, footer.width - figures.implicitWidth - perFile.implicitWidth - 40)
                            elide: Text.ElideLeft
                            font: DS.font(12, Font.DemiBold)
                            color: DS.colors.textPrimary
                        }
                        Text { id: figures; text: treemap.hoverFigures; font: DS.font(12, Font.Medium); color: DS.colors.textMuted }
                        Text { id: perFile; text: treemap.hoverPerFile; visible: text.length > 0; font: DS.font(11.5, Font.Medium); color: DS.colors.textMuted }
                    }
                    Text {
                        id: clickHint
                        visible: !treemap.hasHover
                        width: parent.width
                        wrapMode: Text.Wrap
                        anchors.verticalCenter: parent.verticalCenter
                        text: L.t("点击任意文件夹放大查看；右键可在访达中显示。")
                        font: DS.font(12, Font.Medium)
                        color: DS.colors.textMuted
                    }
                }
                // A long hint (a German sentence) wraps below its pill rather than running out of
                // the window.
                Item {
                    width: parent.width
                    height: Math.max(18, hintLine.visible ? hintLine.implicitHeight : 0)
                    Row {
                        id: hintLine
                        objectName: "hintLine"
                        visible: treemap.hintLevel.length > 0
                        spacing: 6
                        anchors.verticalCenter: parent.verticalCenter
                        Rectangle {
                            id: hintPill
                            objectName: "hintPill"
                            property string title: treemap.levelTitle(treemap.hintLevel)
                            width: pillText.implicitWidth + 14
                            height: pillText.implicitHeight + 4
                            radius: height / 2
                            color: screen.tinted(treemap.levelColor(treemap.hintLevel), 0.12)
                            Text {
                                id: pillText
                                anchors.centerIn: parent
                                text: parent.title
                                font: DS.font(10.5, Font.Bold)
                                color: treemap.levelColor(treemap.hintLevel)
                            }
                        }
                        Text {
                            objectName: "hintSummary"
                            readonly property real room: footer.width - hintPill.width - 6
                                                         - (hintFrom.visible ? hintFrom.width + 6 : 0)
                            width: Math.min(implicitWidth, Math.max(0, room))
                            wrapMode: Text.Wrap
                            text: treemap.hintSummary
                            font: DS.font(11.5, Font.Medium)
                            color: DS.colors.textSecondary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            id: hintFrom
                            width: Math.min(implicitWidth, footer.width * 0.3)
                            wrapMode: Text.Wrap
                            text: treemap.hintFrom
                            visible: text.length > 0
                            font: DS.font(11, Font.Medium)
                            color: DS.colors.textMuted
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    Row {
                        visible: treemap.hintLevel.length === 0 && treemap.cloneText.length > 0
                        spacing: 6
                        anchors.verticalCenter: parent.verticalCenter
                        Text { text: DS.symbol("square.on.square"); font.family: DS.symbolFontFamily; font.pixelSize: 11; color: DS.colors.textMuted }
                        Text { text: treemap.cloneText; font: DS.font(11.5, Font.Medium); color: DS.colors.textSecondary }
                    }
                }
            }
            // The read-only note keeps to two lines: where it needs more beside the hand-offs
            // (a long translation in a small window), the hand-offs go below it.
            Item {
                id: noteAndHandoffs
                readonly property string noteText: DS.symbol("info.circle") + " " + L.t(screen.wholeDisk ? "只读查看，不会删除文件；灰色方块是无法逐项统计的部分。"
                                                                                                        : "只读查看，不会删除文件；合计仅代表所选位置，不是整机已用空间，也不计入可清理空间。")
                readonly property bool stacked: besideProbe.lineCount > 2
                width: footer.width
                height: stacked ? note.height + 8 + handoffs.height : Math.max(note.height, handoffs.height)
                Text {
                    id: besideProbe
                    visible: false
                    width: footer.width - handoffs.width - 16
                    wrapMode: Text.Wrap
                    text: noteAndHandoffs.noteText
                    font: note.font
                }
                Text {
                    id: note
                    width: noteAndHandoffs.stacked ? footer.width : footer.width - handoffs.width - 16
                    y: noteAndHandoffs.stacked ? 0 : (parent.height - height) / 2
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    text: noteAndHandoffs.noteText
                    font: DS.font(10.5, Font.Medium)
                    color: DS.colors.textMuted
                }
                Row {
                    id: handoffs
                    spacing: 8
                    x: parent.width - width
                    y: noteAndHandoffs.stacked ? note.height + 8 : (parent.height - height) / 2
                    Text { text: L.t("去处理："); font: DS.font(11, Font.DemiBold); color: DS.colors.textMuted; anchors.verticalCenter: parent.verticalCenter }
                    Repeater {
                        model: AppState.capabilities.supportsAppRemoval ? ["scan", "large", "uninstall"] : ["scan", "large"]
                        Rectangle {
                            width: handoffText.implicitWidth + 18
                            height: handoffText.implicitHeight + 8
                            radius: height / 2
                            color: screen.tinted(DS.colors.brand, 0.08)
                            Text {
                                id: handoffText
                                anchors.centerIn: parent
                                text: L.t(AppState.screenTitle(modelData))
                                font: DS.font(11, Font.DemiBold)
                                color: DS.colors.brand
                            }
                            TapHandler { onTapped: AppState.go(modelData) }
                        }
                    }
                }
            }
        }
    }
}
