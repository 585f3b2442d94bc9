// The sheet of one application of the last sample: who it is, what it cost, its processor and
// signature facts and where it lies, with copying and revealing that place.
import QtQuick
import QtQuick.Controls
import Harrowlight

Popup {
    id: sheet
    // The detail captured when the row was pressed; a later sample does not change it.
    property var process: null
    property var vm: null
    property bool copied: false

    objectName: "processDetail"
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: 600
    height: 570
    padding: 0
    onOpened: copied = false

    Overlay.modal: Rectangle { color: Qt.rgba(0.1, 0.12, 0.16, 0.28) }
    background: Rectangle { radius: 14; color: DS.colors.content; border.width: 1; border.color: DS.colors.border }

    readonly property string location: process ? process.location : ""

    contentItem: Column {
        spacing: 0

        // Header
        Item {
            width: sheet.width
            height: 42 + 40
            Row {
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 40
                spacing: 12
                PerformanceAppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    size: 42
                    path: sheet.process ? sheet.process.iconPath : ""
                    name: sheet.process ? sheet.process.iconName : ""
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 42 - 28 - 24
                    spacing: 3
                    Text {
                        objectName: "detailName"
                        width: parent.width
                        text: sheet.process ? sheet.process.name : ""
                        font: DS.font(18, Font.Bold)
                        color: DS.colors.textPrimary
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "detailSubtitle"
                        width: parent.width
                        text: sheet.process ? sheet.process.subtitle : ""
                        font: DS.font(11.5, Font.Medium)
                        color: DS.colors.textMuted
                        elide: Text.ElideMiddle
                    }
                }
                Item {
                    objectName: "detailClose"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28
                    height: 28
                    Text {
                        anchors.centerIn: parent
                        text: DS.symbol("xmark")
                        font.family: DS.symbolFontFamily
                        font.pixelSize: 15
                        font.weight: Font.Bold
                        color: DS.colors.textSecondary
                    }
                    // A mouse area takes the press for itself: the click that closes the sheet
                    // must not reach a row beneath it.
                    MouseArea {
                        anchors.fill: parent
                        onClicked: sheet.close()
                    }
                }
            }
        }
        Rectangle { width: sheet.width; height: 1; color: DS.colors.border }

        // The detail card
        Flickable {
            id: scroller
            width: sheet.width
            height: sheet.height - 82 - 2 - footer.height
            contentHeight: card.height + 40
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            PerformanceCard {
                id: card
                x: 20
                y: 20
                width: scroller.width - 40
                height: rows.implicitHeight
                radius: 12
                Column {
                    id: rows
                    width: parent.width
                    // The labels' column: 125 wide, or as wide as the longest label in the
                    // language in force (Russian "Расположение приложения"), so no label runs
                    // over its value; a label longer than the limit wraps between its words.
                    readonly property real labelWidth: {
                        let widest = 125;
                        const items = sheet.process ? sheet.process.rows : [];
                        for (let i = 0; i < items.length; ++i)
                            widest = Math.max(widest, Math.ceil(labelMetrics.advanceWidth(items[i].label || "")) + 2);
                        return Math.min(widest, 170);
                    }
                    FontMetrics {
                        id: labelMetrics
                        font: DS.font(12, Font.DemiBold)
                    }
                    Repeater {
                        model: sheet.process ? sheet.process.rows : []
                        delegate: Item {
                            required property var modelData
                            objectName: "detailRow"
                            width: rows.width
                            height: Math.max(label.implicitHeight, value.implicitHeight) + 20
                            Text {
                                id: label
                                objectName: "detailLabel"
                                x: 14
                                y: 10
                                width: rows.labelWidth
                                text: modelData.label
                                font: DS.font(12, Font.DemiBold)
                                color: DS.colors.textMuted
                                wrapMode: Text.WordWrap
                            }
                            TextEdit {
                                id: value
                                objectName: "detailValue"
                                x: 14 + rows.labelWidth + 16
                                anchors.baseline: label.baseline
                                width: parent.width - x - 14
                                text: modelData.value
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.Wrap
                                font.family: DS.monospaceFamily
                                font.pixelSize: 12
                                font.weight: Font.Medium
                                color: DS.colors.textPrimary
                            }
                        }
                    }
                }
            }
        }
        Rectangle { width: sheet.width; height: 1; color: DS.colors.border }

        // Footer
        Item {
            id: footer
            width: sheet.width
            height: Math.max(note.implicitHeight, copyButton.height) + 32
            Text {
                id: note
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 32 - (buttons.visible ? buttons.width + 12 : 0)
                text: L.t("数据来自本次持续采样，仅用于解释当前资源活动。")
                font: DS.font(11, Font.Medium)
                color: DS.colors.textMuted
                wrapMode: Text.Wrap
            }
            Row {
                id: buttons
                visible: sheet.location.length > 0
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Rectangle {
                    id: copyButton
                    objectName: "copyButton"
                    width: copyLabel.implicitWidth + 24
                    height: 30
                    radius: 7
                    color: DS.colors.content
                    border.width: 1
                    border.color: DS.colors.borderStrong
                    Row {
                        id: copyLabel
                        anchors.centerIn: parent
                        spacing: 5
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: DS.symbol(sheet.copied ? "checkmark" : "doc.on.doc")
                            font.family: DS.symbolFontFamily
                            font.pixelSize: 13
                            color: DS.colors.textPrimary
                        }
                        Text {
                            objectName: "copyTitle"
                            anchors.verticalCenter: parent.verticalCenter
                            text: L.t(sheet.copied ? "已复制" : "复制路径")
                            font: DS.font(12.5, Font.Medium)
                            color: DS.colors.textPrimary
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            if (sheet.location.length === 0 || !sheet.vm)
                                return;
                            sheet.vm.copyPath(sheet.location);
                            sheet.copied = true;
                        }
                    }
                }
                Rectangle {
                    objectName: "revealButton"
                    width: revealLabel.implicitWidth + 24
                    height: 30
                    radius: 7
                    color: DS.colors.brand
                    Row {
                        id: revealLabel
                        anchors.centerIn: parent
                        spacing: 5
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: DS.symbol("magnifyingglass")
                            font.family: DS.symbolFontFamily
                            font.pixelSize: 13
                            color: "white"
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: L.t("在访达中显示")
                            font: DS.font(12.5, Font.DemiBold)
                            color: "white"
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: if (sheet.vm && sheet.location.length > 0) sheet.vm.reveal(sheet.location)
                    }
                }
            }
        }
    }
}
