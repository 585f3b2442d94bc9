// The uninstaller: header with rescan, the leftovers of apps removed elsewhere and the installed
// applications on the left, the selected application on the right, and the sheets, questions
// and the result alert of the flows. Everything it shows comes from the view model.
import QtQuick
import QtQuick.Controls
import Harrowlight

Rectangle {
    id: screen
    property var vm: null

    color: DS.colors.content

    UninstallerScreenModel {
        id: screenModel
        objectName: "uninstallerScreenModel"
        vm: screen.vm
    }
    Component.onCompleted: screenModel.shown()

    // Header
    Item {
        id: header
        width: screen.width
        height: headerRow.implicitHeight + 24 + 16
        Row {
            id: headerRow
            x: 30
            y: 24
            width: header.width - 60
            spacing: 16
            Column {
                width: headerRow.width - rescan.width - 16
                spacing: 4
                Text {
                    objectName: "uninstallerTitle"
                    text: screen.vm ? screen.vm.title : ""
                    font: DS.typography.title
                    color: DS.colors.textPrimary
                }
                Text {
                    objectName: "uninstallerSubtitle"
                    width: parent.width
                    text: screen.vm ? screen.vm.subtitle : ""
                    font: DS.font(13, Font.Medium)
                    color: DS.colors.textMuted
                    wrapMode: Text.Wrap
                }
            }
            AdvancedRescanButton {
                id: rescan
                objectName: "uninstallerRescan"
                scanning: screen.vm ? screen.vm.loadingList : false
                title: "重新扫描"
                scanningTitle: "扫描中…"
                onClicked: screenModel.rescan()
            }
        }
        Rectangle {
            width: header.width
            height: 1
            anchors.bottom: parent.bottom
            color: DS.colors.border2
        }
    }

    // The list column
    ListView {
        id: apps
        objectName: "appList"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: 340
        clip: true
        model: screen.vm ? screen.vm.appList : null
        reuseItems: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        header: Column {
            width: apps.width
            Rectangle {
                objectName: "residualBanner"
                visible: banner.count > 0
                width: apps.width
                height: visible ? bannerColumn.implicitHeight + 24 : 0
                color: "transparent"
                Column {
                    id: bannerColumn
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 8
                    Text {
                        text: L.t("发现已卸载应用的遗留")
                        font: DS.font(12, Font.Bold)
                        color: DS.colors.textPrimary
                    }
                    Repeater {
                        id: banner
                        model: screen.vm ? screen.vm.bannerEntries : []
                        delegate: Rectangle {
                            required property var modelData
                            required property int index
                            objectName: "residualEntry"
                            width: bannerColumn.width
                            height: entryRow.implicitHeight + 18
                            radius: 9
                            color: "#fff7ed"
                            opacity: modelData.offerable ? 1.0 : 0.58
                            enabled: modelData.offerable
                            Row {
                                id: entryRow
                                x: 9
                                width: parent.width - 18
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 9
                                Text {
                                    text: DS.symbol("arrow.uturn.backward.circle.fill")
                                    font.family: DS.symbolFontFamily
                                    font.pixelSize: 16
                                    color: "#d97706"
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Column {
                                    width: entryRow.width - 16 - 10 - 18
                                    spacing: 2
                                    anchors.verticalCenter: parent.verticalCenter
                                    Text {
                                        objectName: "residualEntryName"
                                        width: parent.width
                                        text: modelData.name
                                        font: DS.font(12, Font.DemiBold)
                                        color: DS.colors.textPrimary
                                        elide: Text.ElideRight
                                        textFormat: Text.PlainText
                                    }
                                    Text {
                                        objectName: "residualEntryLine"
                                        text: modelData.line
                                        font: DS.font(10.5, Font.Medium)
                                        color: DS.colors.textMuted
                                    }
                                }
                                Text {
                                    text: DS.symbol("chevron.right")
                                    font.family: DS.symbolFontFamily
                                    font.pixelSize: 10
                                    font.weight: Font.Bold
                                    color: DS.colors.textMuted2
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                            TapHandler {
                                enabled: modelData.offerable
                                onTapped: screenModel.chooseResidual(index)
                            }
                        }
                    }
                }
                Rectangle {
                    width: parent.width
                    height: 1
                    anchors.bottom: parent.bottom
                    color: DS.colors.border2
                }
            }
        }

        delegate: UninstallerAppRow {
            required name
            required path
            required subtitle
            required sizeText
            required selected
            required property int row
            width: apps.width
            onChosen: screen.vm.selectRow(row)
        }

        footer: Item {
            width: apps.width
            height: screen.vm && screen.vm.loadingList ? 64 : 0
            Spinner {
                objectName: "listSpinner"
                visible: screen.vm ? screen.vm.loadingList : false
                running: visible
                anchors.centerIn: parent
            }
        }
    }
    Rectangle {
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        x: 339
        width: 1
        color: DS.colors.border2
    }

    UninstallerDetailPanel {
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        x: 340
        width: screen.width - 340
        vm: screen.vm
        model: screenModel
    }

    UninstallDecisionSheet { model: screenModel }
    VendorOfficialRemovalSheet { model: screenModel }

    UninstallerConfirmDialog {
        objectName: "officialDialog"
        title: "使用官方卸载器？"
        message: L.t("将打开厂商随应用提供并通过签名验证的卸载器。Harrowlight 不会提前删除文件；完成后可重新扫描并清理遗留。")
        actionTitle: "打开官方卸载器"
        shown: screenModel.confirmingOfficialUninstaller
        onConfirmed: screenModel.officialConfirm()
        onCancelled: screenModel.officialCancel()
    }
    UninstallerConfirmDialog {
        objectName: "residualDialog"
        title: "清理卸载遗留？"
        message: screenModel.residualCleanupMessage
        actionTitle: "清理遗留"
        destructive: true
        shown: screenModel.hasResidualCandidate
        onConfirmed: screenModel.residualConfirm()
        onCancelled: screenModel.residualCancel()
    }

    UninstallerAlert { model: screenModel }
}
