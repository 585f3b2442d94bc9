// The smart scan screen: header with the phase line and the progress bar, the junk list by
// category (one lazy list over the view model's rows), and the footer with the clean button.
// Every text and decision comes from the view model.
import QtQuick
import QtQuick.Controls
import Harrowlight

Rectangle {
    id: screen
    objectName: "smartScanScreen"
    property var vm: null

    readonly property string phase: vm ? vm.phase : "scanning"
    readonly property bool busy: vm ? vm.busy : true
    readonly property bool interactive: phase === "ready"

    color: DS.colors.content

    Component.onCompleted: if (vm) vm.startIfNeeded()
    Component.onDestruction: if (vm) vm.screenHidden()

    Column {
        id: header
        width: parent.width
        topPadding: 24
        bottomPadding: 16
        leftPadding: 30
        rightPadding: 30
        spacing: 0

        Item {
            width: header.width - 60
            height: Math.max(titles.implicitHeight, rescan.height)

            Column {
                id: titles
                spacing: 4
                width: parent.width - rescan.width - 12
                Text {
                    objectName: "smartScanTitle"
                    text: L.t("智能清理")
                    font: DS.typography.title
                    color: DS.colors.textPrimary
                }
                Text {
                    objectName: "smartScanSubtitle"
                    width: parent.width
                    text: screen.vm ? screen.vm.subtitle : ""
                    font: DS.font(13, Font.Medium)
                    color: DS.colors.textMuted
                    // Longer languages take a second line rather than lose the end.
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }

            AdvancedRescanButton {
                id: rescan
                objectName: "smartScanRescan"
                anchors.right: parent.right
                anchors.top: parent.top
                scanning: screen.busy
                title: screen.vm ? screen.vm.rescanTitle : "扫描"
                scanningTitle: "扫描中…"
                onClicked: if (screen.vm) screen.vm.scanOrAuthorize()
            }
        }

        Item {
            visible: screen.busy
            width: header.width - 60
            height: visible ? 14 + 6 + 7 + barLabel.implicitHeight : 0

            Rectangle {
                id: track
                objectName: "smartScanProgressTrack"
                y: 14
                width: parent.width
                height: 6
                radius: 3
                color: DS.hex("#e9edf3")
                Rectangle {
                    objectName: "smartScanProgressFill"
                    width: parent.width * Math.max(0, Math.min(1, screen.vm ? screen.vm.progress : 0))
                    height: parent.height
                    radius: 3
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: DS.hex("#3b82f6") }
                        GradientStop { position: 1; color: DS.colors.brand }
                    }
                }
            }
            ElidedText {
                id: barLabel
                objectName: "smartScanBarText"
                y: track.y + track.height + 7
                width: parent.width
                text: screen.vm ? screen.vm.barText : ""
                font.family: DS.monospaceFamily
                font.pointSize: 12.5 * 72 / 96  // 12.5 px, as the other texts are sized
                color: DS.colors.textMuted
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
        }
    }
    Rectangle {
        anchors.top: header.bottom
        width: parent.width
        height: 1
        color: DS.colors.border2
    }

    Item {
        id: content
        anchors.top: header.bottom
        anchors.topMargin: 1
        anchors.bottom: footer.top
        width: parent.width
        clip: true

        AuthorizedScanFolderPrompt {
            visible: screen.vm ? screen.vm.needsScanFolderAuthorization : false
            anchors.centerIn: parent
            width: Math.min(parent.width, 520)
            title: "授权后开始扫描"
            message: "建议选择你的用户文件夹。Harrowlight 会检查其中可安全清理的缓存与日志。"
            action: function () { if (screen.vm) screen.vm.authorizeAndScan() }
        }

        // A scan's groups arrive all at once: the list and its first screenful of rows are made
        // a few milliseconds per frame (a screenful at once held the window for tens of ms),
        // the scanning line standing meanwhile. Later changes to the rows apply at once.
        Loader {
            id: listLoader
            anchors.fill: parent
            active: screen.vm ? (!screen.vm.needsScanFolderAuthorization && screen.vm.hasItems) : false
            asynchronous: true
            sourceComponent: ListView {
                id: list
                objectName: "smartScanList"
                model: screen.vm.rows
                boundsBehavior: Flickable.StopAtBounds
                reuseItems: true
                cacheBuffer: 400
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                footer: Item { width: 1; height: 12 }
                delegate: JunkListRow {
                    width: list.width
                    vm: screen.vm
                    interactive: screen.interactive
                }
            }
        }

        Text {
            objectName: "smartScanNothingFound"
            anchors.centerIn: parent
            visible: screen.vm ? (!screen.vm.needsScanFolderAuthorization && !screen.vm.hasItems && screen.phase !== "scanning") : false
            text: L.t("太干净了，没有找到可清理的垃圾 ✨")
            font: DS.font(14, Font.Medium)
            color: DS.colors.textMuted
        }

        Row {
            objectName: "smartScanScanningPlaceholder"
            anchors.centerIn: parent
            spacing: 8
            visible: screen.vm ? (!screen.vm.needsScanFolderAuthorization && listLoader.status !== Loader.Ready && screen.phase === "scanning") : true
            Spinner {
                objectName: "scanningSpinner"
                running: parent.visible
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: L.t("正在扫描…")
                font: DS.font(13)
                color: DS.colors.textMuted
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    Rectangle {
        id: footer
        objectName: "smartScanFooter"
        anchors.bottom: parent.bottom
        width: parent.width
        height: Math.max(footerText.implicitHeight, cleanButton.height) + 30
        color: DS.hex("#fbfcfe")

        Rectangle {
            width: parent.width
            height: 1
            color: DS.colors.border2
        }

        Column {
            id: footerText
            anchors.left: parent.left
            anchors.leftMargin: 30
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Text {
                objectName: "smartScanFooterMain"
                text: screen.vm ? screen.vm.footerMain : ""
                font: DS.font(17, Font.Bold)
                color: DS.colors.textPrimary
            }
            Text {
                objectName: "smartScanResultLine"
                visible: screen.phase === "done"
                text: screen.vm ? screen.vm.resultLine : ""
                font: DS.font(11.5, Font.Medium)
                color: DS.colors.success
            }
        }

        SmartCleanButton {
            id: cleanButton
            objectName: "smartScanCleanButton"
            anchors.right: parent.right
            anchors.rightMargin: 30
            anchors.verticalCenter: parent.verticalCenter
            label: screen.vm ? screen.vm.cleanLabel : L.t("立即清理")
            enabledLook: screen.vm ? screen.vm.cleanEnabled : false
            spinning: screen.vm ? (screen.phase === "cleaning" || screen.vm.quitting) : false
            onClicked: if (screen.vm) screen.vm.requestClean()
        }
    }

    TrashFailureAlert {
        failure: screen.vm ? screen.vm.cleanFailure : undefined
        onDismissed: if (screen.vm) screen.vm.dismissCleanFailure()
    }

    SmartScanConfirmation {
        id: riskAlert
        objectName: "smartScanRiskAlert"
        readonly property var pending: screen.vm ? screen.vm.pendingRisk : null
        onPendingChanged: pending ? open() : close()
        title: pending ? pending.title : ""
        message: pending ? pending.message : ""
        buttons: [
            { text: L.t("仍要勾选"), name: "riskConfirmButton", role: "destructive" },
            { text: L.t("取消"), name: "riskCancelButton", role: "cancel" }
        ]
        onButtonClicked: function (index) {
            if (!screen.vm) return;
            if (index === 0) screen.vm.confirmRisk(); else screen.vm.cancelRisk();
        }
        onDismissed: if (screen.vm) screen.vm.cancelRisk()
    }

    SmartScanConfirmation {
        id: quitAlert
        objectName: "smartScanQuitAlert"
        readonly property var pending: screen.vm ? screen.vm.pendingQuit : null
        onPendingChanged: pending ? open() : close()
        title: pending ? pending.title : ""
        message: pending ? pending.message : ""
        buttons: [
            { text: L.t("退出并清理"), name: "quitAndCleanButton", role: "default" },
            { text: L.t("跳过这些项"), name: "skipBlockedButton", role: "default" },
            { text: L.t("取消"), name: "quitCancelButton", role: "cancel" }
        ]
        onButtonClicked: function (index) {
            if (!screen.vm) return;
            if (index === 0) screen.vm.quitAndClean();
            else if (index === 1) screen.vm.skipBlockedAndClean();
            else screen.vm.cancelQuit();
        }
        onDismissed: if (screen.vm) screen.vm.cancelQuit()
    }
}
