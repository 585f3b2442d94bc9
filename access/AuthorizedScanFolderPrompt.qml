// The card a screen shows instead of its content while no authorized folder covers what it
// needs: a folder symbol, the caller's title and message, and one button running its action.
// It keeps no state: once a folder is added, the screen replaces it with its content.
import QtQuick
import Qt5Compat.GraphicalEffects
import Harrowlight

Item {
    id: prompt
    objectName: "authorizedScanFolderPrompt"
    // Chinese texts; shown through the interface language.
    property string title
    property string message
    // Called once per press, with no arguments.
    property var action: null

    implicitWidth: 390 + 60
    implicitHeight: content.implicitHeight + 60

    FontMetrics {
        id: messageMetrics
        font: DS.font(13, Font.Medium)
    }

    Column {
        id: content
        anchors.centerIn: parent
        width: Math.max(0, parent.width - 60)
        spacing: 14

        Rectangle {
            objectName: "promptSymbolTile"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 58
            height: 58
            radius: 18
            color: Qt.rgba(DS.colors.brand.r, DS.colors.brand.g, DS.colors.brand.b, 0.1)
            Text {
                anchors.centerIn: parent
                text: DS.symbol("folder.badge.plus")
                font.family: DS.symbolFontFamily
                font.pixelSize: 25
                font.weight: Font.DemiBold
                color: DS.colors.brand
            }
        }

        Column {
            width: parent.width
            spacing: 6
            Text {
                objectName: "promptTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, parent.width)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: L.t(prompt.title)
                font: DS.font(18, Font.Bold)
                color: DS.colors.textPrimary
            }
            Text {
                objectName: "promptMessage"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(390, parent.width)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                lineHeightMode: Text.FixedHeight
                lineHeight: messageMetrics.height + 3
                text: L.t(prompt.message)
                font: DS.font(13, Font.Medium)
                color: DS.colors.textMuted
            }
        }

        // 2 points of extra space above the button.
        Item {
            width: parent.width
            height: button.height + 2
            Rectangle {
                id: button
                objectName: "promptButton"
                property string text: buttonLabel.text
                y: 2
                anchors.horizontalCenter: parent.horizontalCenter
                width: buttonLabel.implicitWidth + 44
                height: buttonLabel.implicitHeight + 22
                radius: 11
                color: DS.colors.brand
                layer.enabled: true
                layer.samples: 4
                layer.effect: DropShadow {
                    color: Qt.rgba(DS.colors.brand.r, DS.colors.brand.g, DS.colors.brand.b, 0.28)
                    radius: 12
                    samples: 25
                    verticalOffset: 7
                    transparentBorder: true
                }
                Text {
                    id: buttonLabel
                    anchors.centerIn: parent
                    text: L.t("选择扫描目录")
                    font: DS.font(14, Font.Bold)
                    color: "white"
                }
                TapHandler {
                    onTapped: if (typeof prompt.action === "function") prompt.action()
                }
            }
        }
    }
}
