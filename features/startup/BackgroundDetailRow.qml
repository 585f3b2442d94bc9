// One startup definition inside an expanded group: state dot, label and program path, its kind
// on this tab, its switch (or why there is none), its scope and the reveal button.
import QtQuick
import QtQuick.Controls
import Harrowlight

Rectangle {
    id: row
    property var item: ({})
    property var vm: null
    property bool residualTab: false

    implicitHeight: Math.max(texts.implicitHeight, controlText.visible ? controlText.implicitHeight : 0) + 16
    height: implicitHeight
    color: DS.hex("#fafbfc")

    Row {
        x: 30
        width: row.width - 60
        anchors.verticalCenter: parent.verticalCenter

        Item {
            width: parent.width - 132 - 112 - 104
            height: texts.implicitHeight
            anchors.verticalCenter: parent.verticalCenter
            Row {
                x: 42
                width: parent.width - 42 - 8
                spacing: 10
                anchors.verticalCenter: parent.verticalCenter
                Rectangle {
                    objectName: "stateDot"
                    width: 7
                    height: 7
                    radius: 3.5
                    color: row.item.dotOn ? DS.colors.success : DS.colors.textFaint
                    anchors.verticalCenter: parent.verticalCenter
                }
                Column {
                    id: texts
                    width: parent.width - 17
                    spacing: 2
                    ElidedText {
                        objectName: "itemLabel"
                        width: parent.width
                        text: row.item.label
                        font: DS.font(12.5, Font.Medium)
                        color: DS.colors.textSecondary
                    }
                    // Cut in its middle, both ends still say what it is; the whole on hover.
                    ElidedText {
                        objectName: "itemPath"
                        width: parent.width
                        text: row.item.pathLine
                        font: DS.font(11)
                        color: DS.colors.textMuted2
                        elide: Text.ElideMiddle
                    }
                }
            }
        }

        // The kind and the scope keep to their fixed columns: a longer translation, or several
        // start conditions, is cut and shown whole on hover.
        ElidedText {
            objectName: "itemKind"
            width: 132
            text: row.item.kindText
            font: DS.font(11, Font.Medium)
            color: DS.colors.textMuted
            anchors.verticalCenter: parent.verticalCenter
        }

        // Why there is no switch keeps to its column too, in up to two lines ("Não pode ser
        // executado"): centred at its own width it ran over the reason beside it.
        Item {
            width: 112
            height: Math.max(20, controlText.visible ? controlText.implicitHeight : 0)
            anchors.verticalCenter: parent.verticalCenter
            ElidedText {
                id: controlText
                objectName: "itemControlText"
                visible: row.item.control !== "switch"
                width: parent.width - 8
                anchors.centerIn: parent
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                text: row.item.controlText
                font: DS.font(11, Font.Medium)
                color: DS.colors.textMuted
            }
            StableSwitch {
                objectName: "itemSwitch"
                visible: row.item.control === "switch"
                anchors.centerIn: parent
                isOn: row.item.switchOn
                isInteractive: row.item.switchInteractive
                compact: true
                tint: DS.colors.success
                accessibilityLabel: L.t("启动状态")
                action: function() { row.vm.setItemEnabled(row.item.id, !row.item.switchOn) }
            }
        }

        Row {
            width: 104
            spacing: 6
            anchors.verticalCenter: parent.verticalCenter
            ElidedText {
                objectName: "itemScope"
                visible: !row.residualTab
                width: 104 - 6 - 20
                text: row.item.scopeText
                font: DS.font(10.5, Font.Medium)
                color: DS.colors.textMuted
                anchors.verticalCenter: parent.verticalCenter
            }
            Item {
                objectName: "revealButton"
                width: 20
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    anchors.centerIn: parent
                    text: DS.symbol("magnifyingglass")
                    font.family: DS.symbolFontFamily
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: row.residualTab ? DS.colors.textPrimary : DS.colors.textMuted
                }
                HoverHandler { id: revealHover }
                ToolTip.visible: revealHover.hovered
                ToolTip.text: L.t("在访达中显示")
                ToolTip.delay: 600
                TapHandler { onTapped: row.vm.reveal(row.item.id) }
            }
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: DS.colors.border3
    }
}
