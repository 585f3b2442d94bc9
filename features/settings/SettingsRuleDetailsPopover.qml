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
    // To the leading side of the button (there is no room on its trailing side), level with it
    // where the window allows; near the window's bottom (the rule row is the page's last) it
    // moves up, and its arrow stays at the button's middle.
    readonly property real edgeMargin: 12
    property real arrowY: height / 2
    x: anchor ? -width - 10 : 0
    onAboutToShow: place()
    onHeightChanged: if (visible) place()
    function place() {
        if (!anchor)
            return;
        const top = anchor.mapToItem(null, 0, 0).y;
        const windowHeight = anchor.Window.height;
        let wanted = (anchor.height - height) / 2;
        wanted = Math.min(wanted, windowHeight - edgeMargin - height - top);
        wanted = Math.max(wanted, edgeMargin - top);
        y = wanted;
        // Kept clear of the rounded corners when the button sits beyond them.
        arrowY = Math.max(20, Math.min(height - 20, anchor.height / 2 - wanted));
    }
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
        // The arrow on the trailing edge, pointing at the button: the outer half of a square
        // turned on its corner, whose fill also hides the card's outline where the two meet.
        Item {
            objectName: "ruleDetailsArrow"
            x: parent.width - 1
            y: popover.arrowY - height / 2
            width: 10
            height: 20
            clip: true
            Rectangle {
                width: 12
                height: 12
                x: -width / 2
                y: (parent.height - height) / 2
                rotation: 45
                antialiasing: true
                color: DS.colors.content
                border.width: 1
                border.color: DS.colors.border
            }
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
