// Large files: every file of at least 50 MB under the scan roots, biggest first, to select and
// move to the Trash, or, for an uploaded cloud file, to free its local copy. The view model
// does the work; this screen lays out its state and forwards the user's actions.
import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Harrowlight

Rectangle {
    id: screen
    property var vm: null
    property bool confirming: false
    property bool sizeAscending: false

    readonly property var files: vm ? (sizeAscending ? vm.sortedAscending : vm.sortedDescending) : []
    readonly property bool scanning: vm ? vm.scanning : false
    readonly property bool trashing: vm ? vm.trashing : false
    readonly property int selectedCount: vm ? vm.selectedCount : 0

    function sizeText(bytes) { return vm ? vm.sizeText(bytes) : ""; }
    function percent(progress) { return Math.round(progress * 100); }

    color: DS.colors.content
    Component.onCompleted: if (vm) vm.startIfNeeded()

    Column {
        anchors.fill: parent
        spacing: 0

        // Header
        Item {
            id: header
            objectName: "largeFilesHeader"
            width: parent.width
            height: headerRow.implicitHeight + 24 + 16 + 1
            Row {
                id: headerRow
                x: 30
                y: 24
                width: parent.width - 60
                spacing: 0
                Column {
                    id: titles
                    spacing: 4
                    width: headerRow.width - rescan.width - 12
                    Text {
                        text: L.t("大文件")
                        font: DS.typography.title
                        color: DS.colors.textPrimary
                    }
                    Text {
                        objectName: "largeFilesSubtitle"
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: {
                            const count = String(screen.vm ? screen.vm.fileCount : 0);
                            const size = screen.sizeText(screen.vm ? screen.vm.totalBytes : 0);
                            return screen.scanning
                                ? L.tf("正在扫描大于 50 MB 的文件…已找到 %lld 个，共 %@。", [count, size])
                                : L.tf("找到 %lld 个大于 50 MB 的文件，共 %@。移入废纸篓后，清空废纸篓才会释放空间。", [count, size]);
                        }
                        font: DS.font(13, Font.Medium)
                        color: DS.colors.textMuted
                    }
                }
                Item { width: 12; height: 1 }
                AdvancedRescanButton {
                    id: rescan
                    objectName: "largeFilesRescanButton"
                    title: "重新扫描"
                    scanningTitle: "扫描中…"
                    scanning: screen.scanning || screen.trashing
                    onClicked: if (screen.vm) screen.vm.scanOrAuthorize()
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: DS.colors.border2
            }
        }

        IncompleteFileScanWarning {
            id: warning
            width: parent.width
            unreadableDirectoryCount: screen.vm ? screen.vm.unreadableDirectoryCount : 0
        }

        // Column header, lined up with the rows' columns.
        Item {
            id: columnHeader
            objectName: "largeFilesColumnHeader"
            width: parent.width
            height: headerCells.implicitHeight + 18 + 1
            Row {
                id: headerCells
                x: 30
                y: 9
                width: parent.width - 60
                spacing: 0
                Item { width: 26; height: 1 }
                HeaderText { width: headerCells.width - 26 - 170 - 78 - 60; text: L.t("文件") }
                // The size heading and its sort button end where the right-aligned sizes end
                // and may reach into the location column, whose heading is short: "Tamanho",
                // "Dimensione" with the button are wider than the sizes' own 78.
                HeaderText { width: 170 - 24; text: L.t("位置") }
                Item {
                    width: 78 + 24
                    height: sizeHeading.implicitHeight
                    Row {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        HeaderText { id: sizeHeading; text: L.t("大小"); anchors.verticalCenter: parent.verticalCenter }
                        SizeSortButton {
                            objectName: "largeFilesSortButton"
                            ascending: screen.sizeAscending
                            onAscendingChanged: screen.sizeAscending = ascending
                            anchors.verticalCenter: parent.verticalCenter
                            TapHandler { onTapped: parent.flip() }
                        }
                    }
                }
                Item { width: 60; height: 1 }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: DS.colors.border4
            }
        }

        // Content
        Item {
            id: contentRegion
            objectName: "largeFilesContent"
            width: parent.width
            height: screen.height - header.height - warning.height - columnHeader.height - footer.height

            AuthorizedScanFolderPrompt {
                anchors.fill: parent
                visible: screen.vm ? screen.vm.needsScanFolderAuthorization : false
                title: "授权后开始扫描"
                message: "建议选择你的用户文件夹。Harrowlight 会扫描其中的大文件，系统资料库和 App 数据除外。"
                action: function() { if (screen.vm) screen.vm.authorizeAndRescan(); }
            }

            ListView {
                id: list
                objectName: "largeFilesList"
                anchors.fill: parent
                clip: true
                visible: !(screen.vm && screen.vm.needsScanFolderAuthorization) && screen.files.length > 0
                model: visible ? screen.files : []
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn; visible: list.contentHeight > list.height }
                delegate: LargeFileRow {
                    width: list.width
                    file: modelData
                    checked: screen.vm ? screen.vm.selected[modelData.path] === true : false
                    removing: screen.vm ? screen.vm.removingDownload[modelData.path] === true : false
                    onToggle: screen.vm.toggle(modelData.path)
                    onReveal: screen.vm.reveal(modelData.path)
                    onRemoveDownload: screen.vm.removeDownload(modelData.path)
                }
                footer: Item {
                    width: list.width
                    height: screen.scanning ? inlineIndicator.implicitHeight + 32 : 0
                    InlineScanning {
                        id: inlineIndicator
                        visible: screen.scanning
                        anchors.centerIn: parent
                    }
                }
            }

            InlineScanning {
                objectName: "largeFilesScanningIndicator"
                anchors.centerIn: parent
                visible: !(screen.vm && screen.vm.needsScanFolderAuthorization) && screen.files.length === 0 && screen.scanning
            }

            Text {
                objectName: "largeFilesEmpty"
                anchors.centerIn: parent
                visible: !(screen.vm && screen.vm.needsScanFolderAuthorization) && screen.files.length === 0 && !screen.scanning
                text: L.t("没有找到大于 50 MB 的文件")
                font: DS.font(13.5, Font.Medium)
                color: DS.colors.textMuted
            }
        }

        // Footer
        Rectangle {
            id: footer
            objectName: "largeFilesFooter"
            width: parent.width
            height: deleteButton.height + 30
            color: DS.hex("#fbfcfe")
            Rectangle {
                width: parent.width
                height: 1
                color: DS.colors.border2
            }
            Text {
                objectName: "largeFilesSummary"
                x: 30
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 60 - deleteButton.width - 16
                elide: Text.ElideRight
                text: screen.trashing
                      ? L.tf("正在移入废纸篓… %lld%%", [String(screen.percent(screen.vm.trashProgress))])
                      : L.tf("已选 %lld 项 · %@", [String(screen.selectedCount), screen.sizeText(screen.vm ? screen.vm.selectedBytes : 0)])
                font: DS.font(17, Font.Bold)
                color: DS.colors.textPrimary
            }
            Item {
                id: deleteButton
                objectName: "largeFilesDeleteButton"
                readonly property bool active: screen.selectedCount > 0
                enabled: active && !screen.trashing
                width: deleteLabel.implicitWidth + 48
                height: deleteLabel.implicitHeight + 24
                anchors.right: parent.right
                anchors.rightMargin: 30
                anchors.verticalCenter: parent.verticalCenter

                DropShadow {
                    anchors.fill: fill
                    source: fill
                    visible: deleteButton.active
                    color: Qt.rgba(DS.colors.brand.r, DS.colors.brand.g, DS.colors.brand.b, 0.42)
                    radius: 12
                    samples: 25
                    verticalOffset: 8
                    transparentBorder: true
                }
                DiagonalGradient {
                    id: fill
                    objectName: "deleteButtonFill"
                    anchors.fill: parent
                    radius: 11
                    startColor: deleteButton.active ? DS.hex("#3b82f6") : DS.colors.textFaint
                    endColor: deleteButton.active ? DS.colors.brand : DS.colors.textFaint
                }
                Row {
                    id: deleteLabel
                    anchors.centerIn: parent
                    spacing: 7
                    Spinner {
                        objectName: "deleteButtonSpinner"
                        visible: screen.trashing
                        running: screen.trashing
                        color: "white"
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        objectName: "deleteButtonTitle"
                        text: L.t(screen.trashing ? "正在移入废纸篓…" : "清理所选")
                        font: DS.font(15, Font.Bold)
                        color: "white"
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                TapHandler {
                    onTapped: if (screen.selectedCount > 0) screen.confirming = true
                }
            }
        }
    }

    onConfirmingChanged: confirming ? confirmDialog.open() : confirmDialog.close()
    readonly property bool downloadFailed: vm ? vm.hasRemoveDownloadFailure : false
    onDownloadFailedChanged: downloadFailed ? downloadAlert.open() : downloadAlert.close()

    ShellAlert {
        id: confirmDialog
        objectName: "largeFilesConfirmDialog"
        width: 420
        title: L.tf("将所选 %lld 个文件移入废纸篓？", [String(screen.selectedCount)])
        message: {
            let text = L.tf("文件将被移入废纸篓，可随时从废纸篓恢复。共 %@。", [screen.sizeText(screen.vm ? screen.vm.selectedBytes : 0)]);
            const cloud = screen.vm ? screen.vm.selectedICloudCount : 0;
            if (cloud >= 1)
                text += "\n\n" + L.tf("其中 %lld 个是 iCloud 云盘文件，移入废纸篓会从所有设备上删除。只想释放本机空间，请使用文件右侧的「移除下载」。", [String(cloud)]);
            return text;
        }
        primaryText: L.t("移入废纸篓")
        primaryDestructive: true
        primaryName: "largeFilesConfirmButton"
        secondaryText: L.t("取消")
        secondaryName: "largeFilesCancelButton"
        onPrimaryClicked: {
            screen.confirming = false;
            if (screen.vm)
                screen.vm.confirmDeleteSelected();
        }
        onSecondaryClicked: screen.confirming = false
        onClosed: screen.confirming = false
    }

    ShellAlert {
        id: downloadAlert
        objectName: "largeFilesRemoveDownloadAlert"
        title: L.t("无法移除下载")
        message: L.tf("「%@」可能有尚未上传到 iCloud 的修改，或暂时无法连接 iCloud。请稍后再试。",
                      [screen.vm ? screen.vm.removeDownloadFailure : ""])
        primaryText: L.t("好")
        primaryName: "largeFilesRemoveDownloadOk"
        onPrimaryClicked: if (screen.vm) screen.vm.clearRemoveDownloadFailure()
        onClosed: if (screen.vm) screen.vm.clearRemoveDownloadFailure()
    }

    TrashFailureAlert {
        failure: screen.vm ? screen.vm.trashFailure : undefined
        onDismissed: if (screen.vm) screen.vm.clearTrashFailure()
    }

    component HeaderText: Text {
        readonly property font base: DS.font(11.5, Font.DemiBold)
        font.family: DS.fontFamily
        font.pointSize: base.pointSize
        font.weight: base.weight
        font.letterSpacing: 0.3
        color: DS.colors.textMuted2
    }

    component InlineScanning: Row {
        spacing: 8
        Spinner {
            objectName: "inlineScanningSpinner"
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
}
