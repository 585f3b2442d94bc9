// The device information sheet: ten facts for a support request, copied as text or sent along
// with the exported diagnostic log.
import QtQuick
import QtQuick.Controls
import Harrowlight

Popup {
    id: sheet
    property var vm: null

    objectName: "deviceInfoSheet"
    modal: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: 560
    height: 590
    padding: 0
    // Opened and closed by the flag; closing in any way (Escape too) clears the flag.
    readonly property bool wanted: vm ? vm.showDeviceInfo : false
    onWantedChanged: wanted ? open() : close()
    focus: true
    onClosed: if (vm) vm.closeDeviceInfo()

    Overlay.modal: Rectangle { color: Qt.rgba(0.1, 0.12, 0.16, 0.28) }
    background: Rectangle { radius: 14; color: DS.colors.content; border.width: 1; border.color: DS.colors.border }

    contentItem: Column {
        spacing: 0
        SettingsSheetHeader {
            id: header
            title: "设备信息"
            subtitle: "用于排查设备、授权和运行环境问题"
            closeName: "deviceInfoClose"
            onCloseClicked: sheet.close()
        }
        Rectangle { width: parent.width; height: 1; color: DS.colors.border4 }
        ScrollView {
            id: scroller
            width: parent.width
            height: sheet.height - header.height - footer.height - 2
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            clip: true
            Item {
                width: scroller.availableWidth
                implicitHeight: box.height + 40
                Rectangle {
                    id: box
                    x: 20
                    y: 20
                    width: parent.width - 40
                    height: rows.implicitHeight
                    radius: 8
                    color: "transparent"
                    border.width: 1
                    border.color: DS.colors.border
                    Column {
                        id: rows
                        width: parent.width
                        // The labels' column: 125 wide, or as wide as the longest label in the
                        // language in force (German "Festplattenvollzugriff", Japanese
                        // "アンインストールサービス"), so no word is cut at a line end; a label
                        // longer than the limit wraps between its words.
                        readonly property real labelWidth: {
                            let widest = 125;
                            const items = sheet.vm ? sheet.vm.deviceInfoItems : [];
                            for (let i = 0; i < items.length; ++i)
                                widest = Math.max(widest, Math.ceil(labelMetrics.advanceWidth(items[i].label || "")) + 2);
                            return Math.min(widest, 170);
                        }
                        FontMetrics {
                            id: labelMetrics
                            font: DS.font(12.5, Font.DemiBold)
                        }
                        Repeater {
                            model: sheet.vm ? sheet.vm.deviceInfoItems : []
                            delegate: Column {
                                id: item
                                required property var modelData
                                required property int index
                                width: rows.width
                                Row {
                                    objectName: "deviceInfoRow"
                                    x: 14
                                    width: parent.width - 28
                                    topPadding: 11
                                    bottomPadding: 11
                                    spacing: 16
                                    Text {
                                        objectName: "deviceInfoLabel"
                                        width: rows.labelWidth
                                        text: item.modelData.label
                                        font: DS.font(12.5, Font.DemiBold)
                                        color: DS.colors.textMuted
                                        wrapMode: Text.WordWrap
                                    }
                                    TextEdit {
                                        objectName: "deviceInfoValue"
                                        width: parent.width - rows.labelWidth - 16
                                        text: item.modelData.value
                                        readOnly: true
                                        selectByMouse: true
                                        wrapMode: TextEdit.Wrap
                                        // The size of the labels in a monospaced face: set part
                                        // by part, as a whole font value cannot take a part beside it.
                                        readonly property font base: DS.font(12.5, Font.Medium)
                                        font.family: DS.monospaceFamily
                                        font.pointSize: base.pointSize
                                        font.weight: base.weight
                                        color: DS.colors.textPrimary
                                        textFormat: TextEdit.PlainText
                                    }
                                }
                                Rectangle {
                                    visible: item.index < (sheet.vm ? sheet.vm.deviceInfoItems.length : 0) - 1
                                    width: parent.width
                                    height: 1
                                    color: DS.colors.border4
                                }
                            }
                        }
                    }
                }
            }
        }
        Rectangle { width: parent.width; height: 1; color: DS.colors.border4 }
        Item {
            id: footer
            width: parent.width
            height: 64
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                SettingsSheetButton {
                    objectName: "exportLogButton"
                    title: "导出诊断日志"
                    symbol: "square.and.arrow.up"
                    onClicked: sheet.vm.exportDiagnosticLog()
                }
                SettingsSheetButton {
                    objectName: "copyDeviceInfoButton"
                    prominent: true
                    title: sheet.vm && sheet.vm.deviceInfoCopied ? "已复制" : "复制信息"
                    symbol: sheet.vm && sheet.vm.deviceInfoCopied ? "checkmark" : "doc.on.doc"
                    onClicked: sheet.vm.copyDeviceInfo()
                }
            }
        }
    }
}
