// One line of the large-files list: tick box, kind badge and name (with a cloud-only badge),
// folder, size, the button that frees a cloud file's local copy, and the reveal button. A
// click anywhere but on the two buttons toggles the file's selection.
import QtQuick
import QtQuick.Controls
import Harrowlight

Rectangle {
    id: row

    // {path, name, parentDisplay, sizeBytes, sizeText, kind, iCloud}
    property var file: ({})
    property bool checked: false
    property bool removing: false
    signal toggle()
    signal reveal()
    signal removeDownload()

    readonly property bool hovering: hover.hovered
    readonly property bool cloudOnly: file.iCloud === "cloudOnly"
    readonly property bool canRemoveDownload: file.iCloud === "downloadedUploaded"

    // The badge colour follows the untranslated kind label.
    function kindColor(kind) {
        switch (kind) {
        case "视频": return DS.hex("#e0463a");
        case "音频": return DS.hex("#6a4ff0");
        case "ISO":
        case "镜像": return DS.hex("#2f8fd4");
        case "压缩": return DS.hex("#d98a1f");
        case "图片": return DS.hex("#E0653A");
        case "文稿": return DS.hex("#0f9e82");
        case "开发": return DS.hex("#2A6FDB");
        default: return DS.hex("#6b7280");
        }
    }

    implicitHeight: Math.max(nameRow.implicitHeight, 22) + 26
    color: hovering ? DS.colors.rowHover : "transparent"

    HoverHandler { id: hover }
    // The whole rectangle takes the click; the buttons above it keep theirs. An area rather
    // than a tap handler: a modal alert over the list must keep its clicks from the rows.
    MouseArea {
        objectName: "rowTap"
        anchors.fill: parent
        onClicked: row.toggle()
    }

    Row {
        x: 30
        width: row.width - 60
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0

        Item {
            width: 26
            height: 19
            anchors.verticalCenter: parent.verticalCenter
            Checkbox {
                objectName: "rowCheckbox"
                checked: row.checked
                size: 19
                cornerRadius: 6
                checkedColor: DS.colors.brand
            }
        }

        Item {
            width: Math.max(0, parent.width - 26 - 170 - 78 - 60)
            height: nameRow.implicitHeight
            anchors.verticalCenter: parent.verticalCenter
            Row {
                id: nameRow
                width: parent.width
                spacing: 11
                Rectangle {
                    id: badge
                    objectName: "kindBadge"
                    readonly property color tint: row.kindColor(row.file.kind)
                    width: badgeText.implicitWidth + 14
                    height: badgeText.implicitHeight + 6
                    radius: 6
                    color: Qt.rgba(tint.r, tint.g, tint.b, 0.13)
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        id: badgeText
                        anchors.centerIn: parent
                        text: L.t(row.file.kind || "")
                        font: DS.font(10, Font.Bold)
                        color: badge.tint
                    }
                }
                ElidedText {
                    objectName: "fileName"
                    width: Math.min(implicitWidth, nameRow.width - badge.width - 11 - (cloudBadge.visible ? cloudBadge.width + 11 : 0))
                    text: row.file.name || ""
                    font: DS.font(14, Font.DemiBold)
                    color: DS.colors.textPrimary
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                }
                Row {
                    id: cloudBadge
                    objectName: "cloudOnlyBadge"
                    visible: row.cloudOnly
                    spacing: 3
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        text: DS.symbol("icloud")
                        font.family: DS.symbolFontFamily
                        font.pixelSize: 11
                        color: DS.colors.textMuted
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        text: L.t("仅在 iCloud")
                        font: DS.font(11, Font.Medium)
                        color: DS.colors.textMuted
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }

        // Cut in its middle, the folder keeps both ends; what it drops shows on hover.
        ElidedText {
            objectName: "folderText"
            width: 170
            text: row.file.parentDisplay || ""
            font.family: DS.monospaceFamily
            font.pixelSize: 12
            color: DS.colors.textMuted
            elide: Text.ElideMiddle
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
        }

        Text {
            objectName: "sizeText"
            width: 78
            horizontalAlignment: Text.AlignRight
            text: row.file.sizeText || ""
            font: DS.font(14, Font.Bold)
            color: DS.colors.textPrimary
            anchors.verticalCenter: parent.verticalCenter
        }

        Item {
            width: 30
            height: 24
            anchors.verticalCenter: parent.verticalCenter
            Spinner {
                objectName: "removingIndicator"
                visible: row.removing
                running: row.removing
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
            }
            IconButton {
                objectName: "removeDownloadButton"
                visible: !row.removing && row.canRemoveDownload
                symbol: "icloud.and.arrow.up"
                tint: DS.colors.brand
                help: "移除下载：释放本机空间，文件仍保留在 iCloud"
                onClicked: row.removeDownload()
            }
        }

        Item {
            width: 30
            height: 24
            anchors.verticalCenter: parent.verticalCenter
            IconButton {
                objectName: "revealButton"
                symbol: "magnifyingglass"
                tint: DS.colors.textMuted
                help: "打开所在目录"
                onClicked: row.reveal()
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: DS.colors.border3
    }

    component IconButton: Item {
        id: button
        property string symbol
        property color tint
        property string help
        signal clicked()
        width: 24
        height: 24
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        Text {
            anchors.centerIn: parent
            objectName: "iconGlyph"
            text: DS.symbol(button.symbol)
            font.family: DS.symbolFontFamily
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: button.tint
        }
        HoverHandler { id: buttonHover }
        ToolTip.visible: buttonHover.hovered
        ToolTip.text: L.t(button.help)
        ToolTip.delay: 600
        // Takes the press so the row under it does not toggle.
        MouseArea {
            anchors.fill: parent
            onClicked: button.clicked()
        }
    }
}
