// Duplicates: groups of identical files under the user's content folders, largest saving first,
// to tick copies of and move to the Trash while one copy of each group stays. The view model
// does the work; this screen lays out its state and forwards the user's actions.
import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Harrowlight

Rectangle {
    id: screen
    objectName: "duplicatesScreen"
    property var vm: null
    property bool confirming: false

    readonly property bool scanning: vm ? vm.scanning : false
    readonly property bool trashing: vm ? vm.trashing : false
    readonly property int selectedCount: vm ? vm.selectedCount : 0
    readonly property int groupCount: vm ? vm.groupCount : 0
    // Exactly one content state, the first that holds.
    readonly property string contentState: !vm ? "empty"
        : vm.needsScanFolderAuthorization ? "authorization"
        : groupCount > 0 ? "groups"
        : scanning ? "scanning" : "empty"

    color: DS.colors.content
    Component.onCompleted: if (vm) vm.startIfNeeded()

    Column {
        anchors.fill: parent
        spacing: 0

        Item {
            id: header
            objectName: "duplicatesHeader"
            width: parent.width
            height: headerRow.implicitHeight + 24 + 16 + 1
            Row {
                id: headerRow
                x: 30
                y: 24
                width: parent.width - 60
                spacing: 0
                Column {
                    spacing: 4
                    width: headerRow.width - rescan.width - 12
                    Text {
                        text: L.t("重复文件")
                        font: DS.typography.title
                        color: DS.colors.textPrimary
                    }
                    Text {
                        objectName: "duplicatesSubtitle"
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: screen.vm ? screen.vm.subtitle : ""
                        font: DS.font(13, Font.Medium)
                        color: DS.colors.textMuted
                    }
                }
                Item { width: 12; height: 1 }
                AdvancedRescanButton {
                    id: rescan
                    objectName: "duplicatesRescanButton"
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

        Item {
            id: contentRegion
            objectName: "duplicatesContent"
            width: parent.width
            height: Math.max(0, screen.height - header.height - warning.height - footer.height)

            AuthorizedScanFolderPrompt {
                anchors.fill: parent
                visible: screen.contentState === "authorization"
                title: "授权后开始扫描"
                message: "建议选择你的用户文件夹。Harrowlight 会在桌面、文稿、下载、影片、音乐和图片中比对重复文件。"
                action: function() { if (screen.vm) screen.vm.authorizeAndRescan(); }
            }

            ListView {
                id: groupList
                objectName: "duplicateGroupList"
                anchors.fill: parent
                visible: screen.contentState === "groups"
                clip: true
                model: screen.vm ? screen.vm.groupModel : null
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: DuplicateGroupView {
                    width: groupList.width
                    vm: screen.vm
                }
                footer: Item {
                    width: groupList.width
                    height: screen.scanning ? inlineRow.implicitHeight + 32 : 0
                    InlineScanning {
                        id: inlineRow
                        objectName: "inlineScanning"
                        visible: screen.scanning
                        anchors.centerIn: parent
                    }
                }
            }

            InlineScanning {
                objectName: "inlineScanning"
                anchors.centerIn: parent
                visible: screen.contentState === "scanning"
            }

            Text {
                objectName: "duplicatesEmpty"
                anchors.centerIn: parent
                visible: screen.contentState === "empty"
                text: L.t("没有找到重复文件")
                font: DS.font(13.5, Font.Medium)
                color: DS.colors.textMuted
            }
        }

        Rectangle {
            id: footer
            objectName: "duplicatesFooter"
            width: parent.width
            height: Math.max(summaryColumn.implicitHeight, deleteButton.height) + 28
            color: DS.hex("#fbfcfe")
            Rectangle {
                anchors.top: parent.top
                width: parent.width
                height: 1
                color: DS.colors.border2
            }
            Column {
                id: summaryColumn
                x: 30
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 60 - deleteButton.width - 14
                spacing: 3
                Text {
                    objectName: "duplicatesSummary"
                    width: parent.width
                    elide: Text.ElideRight
                    text: screen.vm ? screen.vm.summary : ""
                    font: DS.font(16, Font.Bold)
                    color: DS.colors.textPrimary
                }
                Text {
                    width: parent.width
                    elide: Text.ElideRight
                    text: L.t("默认不勾选 · 每组至少保留 1 份，无法全部选中")
                    font: DS.font(11.5, Font.Medium)
                    color: DS.colors.textMuted
                }
            }
            Item {
                id: deleteButton
                objectName: "duplicatesDeleteButton"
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
                    color: Qt.rgba(DS.colors.danger.r, DS.colors.danger.g, DS.colors.danger.b, 0.42)
                    radius: 12
                    samples: 25
                    verticalOffset: 8
                    transparentBorder: true
                }
                DiagonalGradient {
                    id: fill
                    anchors.fill: parent
                    radius: 11
                    startColor: deleteButton.active ? DS.hex("#ef5a4e") : DS.colors.textFaint
                    endColor: deleteButton.active ? DS.colors.danger : DS.colors.textFaint
                }
                Row {
                    id: deleteLabel
                    anchors.centerIn: parent
                    spacing: 7
                    Text {
                        text: DS.symbol("trash")
                        font.family: DS.symbolFontFamily
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: "white"
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Spinner {
                        objectName: "deleteButtonSpinner"
                        visible: screen.trashing
                        running: screen.trashing
                        color: "white"
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        objectName: "deleteButtonTitle"
                        text: L.t(screen.trashing ? "正在移入废纸篓…" : "删除所选副本")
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

    ShellAlert {
        id: confirmDialog
        objectName: "duplicatesConfirmDialog"
        visible: screen.confirming
        width: 420
        title: screen.vm ? screen.vm.confirmTitle : ""
        message: L.t("所选副本将被移入废纸篓，每组保留的 1 份不受影响。清空废纸篓后才会释放空间。")
        primaryText: L.t("删除所选副本")
        primaryDestructive: true
        primaryName: "duplicatesConfirmButton"
        secondaryText: L.t("取消")
        secondaryName: "duplicatesCancelButton"
        onPrimaryClicked: {
            screen.confirming = false;
            if (screen.vm)
                screen.vm.confirmDeleteSelected();
        }
        onSecondaryClicked: screen.confirming = false
        onClosed: screen.confirming = false
    }

    TrashFailureAlert {
        failure: screen.vm ? screen.vm.trashFailure : undefined
        onDismissed: if (screen.vm) screen.vm.clearTrashFailure()
    }

    component InlineScanning: Row {
        spacing: 8
        Spinner {
            objectName: "inlineScanningSpinner"
            running: parent.visible
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: L.t("正在按内容比对…")
            font: DS.font(13, Font.Normal)
            color: DS.colors.textMuted
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
