// The rule libraries' details beside the info button: each pack's version, last record and times.
// A press anywhere else closes it and goes no further.
import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Harrowlight

Popup {
    id: popover
    property var vm: null
    property Item anchor: null

    objectName: "ruleDetailsPopover"
    modal: true
    dim: false
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 16
    width: 330
    // Pushed back inside the window near its edges (the rule row is the page's last).
    margins: 12
    // To the leading side of the button, its arrow pointing at it.
    x: anchor ? -width - 10 : 0
    y: anchor ? (anchor.height - height) / 2 : 0
    // Opened and closed by the flag; closing in any way (Escape too) clears the flag.
    readonly property bool wanted: vm ? vm.showRuleDetails : false
    onWantedChanged: wanted ? open() : close()
    focus: true
    onClosed: if (vm) vm.showRuleDetails = false

    function symbolOf(kind) {
        if (kind === "failed")
            return "exclamationmark.circle.fill";
        if (kind === "ok")
            return "checkmark.circle.fill";
        return "clock";
    }
    function colourOf(kind) {
        if (kind === "failed")
            return DS.colors.accent;
        if (kind === "ok")
            return DS.colors.success;
        return DS.colors.textMuted;
    }

    background: Item {
        Rectangle {
            id: card
            anchors.fill: parent
            radius: 12
            color: DS.colors.content
            border.width: 1
            border.color: DS.colors.border
            layer.enabled: true
            layer.effect: DropShadow {
                color: Qt.rgba(0, 0, 0, 0.14)
                radius: 18
                samples: 37
                verticalOffset: 6
                transparentBorder: true
            }
        }
        // The arrow on the trailing edge.
        Rectangle {
            width: 12
            height: 12
            rotation: 45
            color: DS.colors.content
            border.width: 1
            border.color: DS.colors.border
            x: parent.width - width / 2 - 1
            y: parent.height / 2 - height / 2
            z: -1
        }
        Rectangle {
            width: 8
            height: 16
            color: DS.colors.content
            x: parent.width - 9
            y: parent.height / 2 - 8
        }
    }

    contentItem: Column {
        spacing: 0
        Text {
            objectName: "ruleDetailsTitle"
            bottomPadding: 5
            text: L.t("规则库详情")
            font: DS.font(14, Font.DemiBold)
            color: DS.colors.textPrimary
        }
        Text {
            width: parent.width
            bottomPadding: 14
            text: L.t("规则更新失败时会自动保留当前安全版本")
            font: DS.font(11.5, Font.Medium)
            color: DS.colors.textMuted
            wrapMode: Text.Wrap
        }
        Repeater {
            model: popover.vm ? popover.vm.ruleDetails : []
            delegate: Column {
                id: pack
                required property var modelData
                required property int index
                width: parent.width
                spacing: 0
                Rectangle {
                    visible: pack.index > 0
                    width: parent.width
                    height: 1
                    color: DS.colors.border4
                }
                Column {
                    width: parent.width
                    topPadding: 11
                    bottomPadding: 11
                    spacing: 6
                    Item {
                        width: parent.width
                        height: packTitle.implicitHeight
                        Text {
                            id: packTitle
                            objectName: "rulePackTitle"
                            text: pack.modelData.title
                            font: DS.font(12.5, Font.DemiBold)
                            color: DS.colors.textPrimary
                        }
                        Text {
                            objectName: "rulePackVersion"
                            anchors.right: parent.right
                            text: pack.modelData.version
                            font: DS.font(12.5, Font.DemiBold)
                            color: DS.colors.brand
                        }
                    }
                    Item {
                        width: parent.width
                        height: statusRow.implicitHeight
                        Row {
                            id: statusRow
                            spacing: 4
                            Text {
                                objectName: "rulePackSymbol"
                                property string symbolName: popover.symbolOf(pack.modelData.statusKind)
                                text: DS.symbol(symbolName)
                                font.family: DS.symbolFontFamily
                                font.pixelSize: 12
                                color: popover.colourOf(pack.modelData.statusKind)
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text {
                                objectName: "rulePackStatus"
                                text: pack.modelData.status
                                font: DS.font(11.5, Font.Medium)
                                color: popover.colourOf(pack.modelData.statusKind)
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                        Text {
                            objectName: "rulePackTime"
                            anchors.right: parent.right
                            text: pack.modelData.time
                            font: DS.font(11.5, Font.Medium)
                            color: DS.colors.textMuted
                        }
                    }
                    Text {
                        objectName: "rulePackChecked"
                        visible: pack.modelData.checked.length > 0
                        text: pack.modelData.checked
                        font: DS.font(10.5, Font.Medium)
                        color: DS.colors.textMuted2
                    }
                }
            }
        }
    }
}
