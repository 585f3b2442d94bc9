// One category of the system data screen: the header (symbol, title, explanation, size and
// share, disclosure) that opens and closes it, and when open the size comparison, the
// consequence, the managing application's button and one row per location with its reveal
// button and, for Xcode's build data, the cleanup button.
import QtQuick
import QtQuick.Controls
import Harrowlight

Column {
    id: row
    // One entry of the view model's groups.
    property var group: ({})
    property bool first: false
    property bool scanning: false
    property bool cleaning: false
    signal toggled()
    signal revealRequested(string path)
    signal openAppRequested(string bundleID)
    signal cleanupRequested(string kind, string url)

    objectName: "groupRow"
    spacing: 0

    Rectangle {
        visible: !row.first
        width: row.width
        height: 1
        color: DS.colors.border
    }

    Item {
        id: headerArea
        objectName: "groupHeader"
        width: row.width
        height: headerRow.implicitHeight + 26

        Row {
            id: headerRow
            x: 16
            y: 13
            width: parent.width - 32
            spacing: 13

            Rectangle {
                width: 34
                height: 34
                radius: 9
                anchors.verticalCenter: parent.verticalCenter
                color: Qt.rgba(DS.colors.brand.r, DS.colors.brand.g, DS.colors.brand.b, 0.09)
                Text {
                    anchors.centerIn: parent
                    text: DS.symbol(row.group.symbol || "")
                    font.family: DS.symbolFontFamily
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                    color: DS.colors.brand
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: headerRow.width - 34 - sizeColumn.width - chevron.implicitWidth - 3 * headerRow.spacing
                spacing: 3
                Text {
                    objectName: "groupTitle"
                    width: parent.width
                    text: L.t(row.group.title || "")
                    font: DS.font(14, Font.Bold)
                    color: DS.colors.textPrimary
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "groupExplanation"
                    width: parent.width
                    text: L.t(row.group.explanation || "")
                    font: DS.font(11.5, Font.Medium)
                    color: DS.colors.textMuted
                    // One line; a translation longer than the row is cut and shown whole on hover.
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    HoverHandler { id: explanationHover }
                    ToolTip.visible: explanationHover.hovered && truncated
                    ToolTip.text: text
                    ToolTip.delay: 600
                }
            }
            Column {
                id: sizeColumn
                anchors.verticalCenter: parent.verticalCenter
                width: 112
                spacing: 2
                Text {
                    objectName: "groupSize"
                    // The column's width: a longer "managed by the system" takes a second line.
                    width: parent.width
                    horizontalAlignment: Text.AlignRight
                    wrapMode: Text.WordWrap
                    text: row.group.sizeAvailable ? row.group.sizeText : L.t("由 macOS 管理")
                    font: DS.font(14, Font.Bold)
                    color: DS.colors.textPrimary
                }
                Text {
                    objectName: "groupShare"
                    visible: (row.group.shareText || "").length > 0
                    anchors.right: parent.right
                    text: row.group.shareText || ""
                    font: DS.font(10.5, Font.Medium)
                    color: DS.colors.textMuted
                }
            }
            Text {
                id: chevron
                anchors.verticalCenter: parent.verticalCenter
                text: DS.symbol(row.group.expanded ? "chevron.up" : "chevron.down")
                font.family: DS.symbolFontFamily
                font.pixelSize: 15
                font.weight: Font.Bold
                color: DS.colors.textMuted
            }
        }

        TapHandler { onTapped: row.toggled() }
    }

    Column {
        id: details
        objectName: "groupDetails"
        visible: row.group.expanded === true
        x: 63
        width: row.width - 63 - 44
        height: visible ? implicitHeight + 13 : 0
        spacing: 9

        Text {
            objectName: "sizeComparison"
            visible: row.group.showsSizeComparison === true
            width: details.width
            text: L.tf("占用空间 %@ · 文件显示容量 %@", [row.group.allocatedText || "", row.group.logicalText || ""])
            font: DS.font(11.5, Font.DemiBold)
            color: DS.colors.textSecondary
            wrapMode: Text.Wrap
        }
        SystemDataLabel {
            objectName: "consequence"
            visible: (row.group.consequence || "").length > 0
            maxWidth: details.width
            symbol: "info.circle.fill"
            text: L.t(row.group.consequence || "")
            font: DS.font(11.5, Font.Medium)
            color: DS.colors.ember
        }
        SmallButton {
            objectName: "managingAppButton"
            visible: (row.group.managingAppBundleID || "").length > 0
            text: L.t(row.group.managingAppTitle || "")
            onTapped: row.openAppRequested(row.group.managingAppBundleID)
        }
        Repeater {
            model: row.group.locations || []
            Item {
                id: location
                objectName: "locationRow"
                width: details.width
                height: Math.max(locationPath.implicitHeight, 26)
                readonly property bool cleanable: modelData.cleanupKind.length > 0
                ElidedText {
                    id: locationPath
                    objectName: "locationPath"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - revealButton.width - (location.cleanable ? cleanupSlot.width + 8 : 0) - 8
                    text: modelData.display
                    font.family: DS.monospaceFamily
                    font.pointSize: DS.font(11.5).pointSize
                    color: DS.colors.textMuted
                    elide: Text.ElideMiddle
                }
                Text {
                    id: revealButton
                    objectName: "revealButton"
                    anchors.right: location.cleanable ? cleanupSlot.left : parent.right
                    anchors.rightMargin: location.cleanable ? 8 : 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: DS.symbol("magnifyingglass")
                    font.family: DS.symbolFontFamily
                    font.pixelSize: 15
                    color: DS.colors.textMuted
                    ToolTip.visible: revealHover.hovered
                    ToolTip.text: L.t("在访达中显示")
                    HoverHandler { id: revealHover }
                    TapHandler { onTapped: row.revealRequested(modelData.path) }
                }
                Item {
                    id: cleanupSlot
                    visible: location.cleanable
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: row.cleaning ? 92 : cleanupButton.width
                    height: cleanupButton.height
                    SmallButton {
                        id: cleanupButton
                        objectName: "cleanupButton"
                        visible: !row.cleaning
                        text: L.t("清理构建缓存")
                        enabled: !row.scanning && !row.cleaning
                        onTapped: row.cleanupRequested(modelData.cleanupKind, modelData.path)
                    }
                    Spinner {
                        objectName: "cleanupSpinner"
                        visible: row.cleaning
                        running: visible
                        anchors.centerIn: parent
                        size: 16
                    }
                }
            }
        }
    }

    // The small filled button of the rows.
    component SmallButton: Rectangle {
        id: small
        property string text
        signal tapped()
        width: smallLabel.implicitWidth + 20
        height: smallLabel.implicitHeight + 8
        radius: 6
        color: enabled ? DS.colors.brand : DS.colors.textFaint
        Text {
            id: smallLabel
            anchors.centerIn: parent
            text: small.text
            font: DS.font(11, Font.Bold)
            color: "white"
        }
        TapHandler {
            enabled: small.enabled
            onTapped: small.tapped()
        }
    }
}
