// The selected application: header, identity card, space composition, its files and the
// actions; a single message when nothing is selected.
import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Harrowlight

Item {
    id: panel
    property var vm: null
    property var model: null

    Text {
        objectName: "noSelectionText"
        visible: panel.vm ? !panel.vm.hasSelection : true
        anchors.centerIn: parent
        text: panel.vm ? panel.vm.noSelectionText : ""
        font: DS.font(14, Font.Medium)
        color: DS.colors.textMuted
    }

    Item {
        id: body
        visible: panel.vm ? panel.vm.hasSelection : false
        x: 26
        y: 24
        width: panel.width - 52
        height: panel.height - 24 - 22

        Column {
            id: top
            width: body.width
            spacing: 0

            // 1. Header
            Row {
                width: top.width
                spacing: 14
                bottomPadding: 12
                AppIcon {
                    path: panel.vm ? panel.vm.selectedPath : ""
                    size: 52
                    anchors.verticalCenter: parent.verticalCenter
                }
                Column {
                    width: top.width - 66
                    spacing: 3
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        objectName: "detailName"
                        width: parent.width
                        text: panel.vm ? panel.vm.selectedName : ""
                        font: DS.font(18, Font.Bold)
                        color: DS.colors.textPrimary
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                    }
                    Text {
                        objectName: "detailSummary"
                        width: parent.width
                        text: panel.vm ? panel.vm.detailSummary : ""
                        font: DS.font(12, Font.Medium)
                        color: DS.colors.textMuted
                        wrapMode: Text.Wrap
                    }
                }
            }

            // 2. Identity card, its placeholder, or nothing
            Item {
                width: top.width
                height: (identity.visible ? identity.height : (placeholder.visible ? placeholder.height : 0)) + 12

                Rectangle {
                    id: placeholder
                    objectName: "identityPlaceholder"
                    visible: panel.vm ? panel.vm.identityState === "loading" : false
                    width: top.width
                    height: 72
                    radius: 10
                    color: "#f7f9fc"
                    Spinner {
                        objectName: "identitySpinner"
                        anchors.centerIn: parent
                        running: parent.visible
                    }
                }

                Rectangle {
                    id: identity
                    objectName: "identityCard"
                    visible: panel.vm ? panel.vm.identityState === "card" : false
                    width: top.width
                    height: identityColumn.implicitHeight + 22
                    radius: 10
                    color: "#f7f9fc"
                    border.width: 1
                    border.color: DS.colors.border2

                    Column {
                        id: identityColumn
                        x: 11
                        y: 11
                        width: identity.width - 22
                        spacing: 7
                        // The labels' column: as wide as the longest label in the language in
                        // force (German "Programmdatei", Russian "Исполняемый файл").
                        readonly property real labelWidth: {
                            let widest = 52;
                            const lines = panel.vm ? panel.vm.identityLines : [];
                            for (let i = 0; i < lines.length; ++i)
                                widest = Math.max(widest, Math.ceil(labelMetrics.advanceWidth(lines[i].label || "")) + 2);
                            return Math.min(widest, 120);
                        }
                        FontMetrics {
                            id: labelMetrics
                            font: DS.font(9.5, Font.DemiBold)
                        }
                        Row {
                            width: parent.width
                            spacing: 14
                            Repeater {
                                model: panel.vm ? panel.vm.identityValues : []
                                delegate: Column {
                                    required property var modelData
                                    width: (identityColumn.width - 28) / 3
                                    spacing: 2
                                    Text {
                                        text: modelData.label
                                        font: DS.font(9.5, Font.DemiBold)
                                        color: DS.colors.textMuted2
                                    }
                                    // A long version or a longer translation of the
                                    // signature ("Não foi possível confirmar") is cut in
                                    // its middle, keeping both ends, and read whole on hover.
                                    ElidedText {
                                        objectName: "identityValue"
                                        width: parent.width
                                        text: modelData.value
                                        font: DS.font(11.5, Font.DemiBold)
                                        color: DS.colors.textPrimary
                                        textFormat: Text.PlainText
                                        elide: Text.ElideMiddle
                                    }
                                }
                            }
                        }
                        Repeater {
                            model: panel.vm ? panel.vm.identityLines : []
                            delegate: Row {
                                required property var modelData
                                width: identityColumn.width
                                spacing: 8
                                Text {
                                    objectName: "identityLineLabel"
                                    width: identityColumn.labelWidth
                                    text: modelData.label
                                    font: DS.font(9.5, Font.DemiBold)
                                    color: DS.colors.textMuted2
                                    anchors.baseline: lineValue.baseline
                                }
                                // One line cut in its middle (a path keeps its ends), the
                                // whole on hover; selectable for copying, which a cut Text
                                // is not, so the edit shows the cut text itself.
                                TextEdit {
                                    id: lineValue
                                    objectName: "identityLineValue"
                                    readonly property string wholeText: modelData.value
                                    width: parent.width - identityColumn.labelWidth - 8
                                    text: lineCut.elidedText
                                    readOnly: true
                                    selectByMouse: true
                                    font: Qt.font({ family: DS.monospaceFamily, pointSize: DS.font(10.5).pointSize, weight: Font.Medium })
                                    color: DS.colors.textSecondary
                                    wrapMode: TextEdit.NoWrap
                                    textFormat: TextEdit.PlainText
                                    TextMetrics {
                                        id: lineCut
                                        font: lineValue.font
                                        text: lineValue.wholeText
                                        elide: Text.ElideMiddle
                                        elideWidth: lineValue.width
                                    }
                                    HoverHandler { id: linePointer }
                                    ToolTip.visible: linePointer.hovered && lineValue.text !== lineValue.wholeText
                                    ToolTip.text: lineValue.wholeText
                                    ToolTip.delay: 600
                                    // Where the value is cut: the mark between the kept start
                                    // and the kept end, and how long the mark is ("…", or
                                    // "..." in a font without it).
                                    function cut() {
                                        for (const mark of ["\u2026", "..."])
                                            for (let at = text.indexOf(mark); at >= 0; at = text.indexOf(mark, at + 1))
                                                if (wholeText.startsWith(text.slice(0, at))
                                                        && wholeText.endsWith(text.slice(at + mark.length)))
                                                    return { at: at, length: mark.length };
                                        return null;
                                    }
                                    function wholeIndex(shown, where) {
                                        if (shown <= where.at)
                                            return shown;
                                        const tail = text.length - where.at - where.length;
                                        return wholeText.length - tail + Math.max(0, shown - where.at - where.length);
                                    }
                                    // A copy of a selection over the "…" copies what it stands
                                    // for: the value's own characters, never the mark.
                                    Keys.onPressed: (event) => {
                                        const where = text === wholeText ? null : cut();
                                        if (!event.matches(StandardKey.Copy) || !where || selectionStart === selectionEnd) {
                                            event.accepted = false;  // the edit's own handling
                                            return;
                                        }
                                        wholeCopy.select(wholeIndex(selectionStart, where), wholeIndex(selectionEnd, where));
                                        wholeCopy.copy();
                                        event.accepted = true;
                                    }
                                    TextEdit {
                                        id: wholeCopy
                                        visible: false
                                        text: lineValue.wholeText
                                        textFormat: TextEdit.PlainText
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // 3. Space composition
            Column {
                objectName: "composition"
                visible: panel.vm ? panel.vm.compositionChips.length > 0 : false
                width: top.width
                spacing: 6
                bottomPadding: 12
                Text {
                    text: L.t("空间构成")
                    font: DS.font(10, Font.DemiBold)
                    color: DS.colors.textMuted2
                }
                Row {
                    spacing: 6
                    Repeater {
                        model: panel.vm ? panel.vm.compositionChips : []
                        delegate: Rectangle {
                            required property string modelData
                            width: chipLabel.implicitWidth + 16
                            height: chipLabel.implicitHeight + 10
                            radius: height / 2
                            color: "#eef3fd"
                            Text {
                                id: chipLabel
                                objectName: "compositionChip"
                                anchors.centerIn: parent
                                text: modelData
                                font: DS.font(10.5, Font.DemiBold)
                                color: DS.colors.textSecondary
                            }
                        }
                    }
                }
            }

            // 4. List heading
            Text {
                objectName: "associatedHeader"
                text: panel.vm ? panel.vm.associatedHeader : ""
                font: Qt.font({ family: DS.fontFamily, pointSize: DS.font(11.5).pointSize, weight: Font.DemiBold,
                                letterSpacing: 0.3 })
                color: DS.colors.textMuted2
                bottomPadding: 8
            }
        }

        // 5. File list
        ListView {
            id: files
            objectName: "associatedList"
            anchors.top: top.bottom
            anchors.bottom: actions.top
            width: body.width
            clip: true
            model: panel.vm && !panel.vm.loadingDetail ? panel.vm.associatedRows : []
            // Wide enough for the longest kind of this list in the language in force (German
            // "Konfiguration", Russian "Общие данные"), within limits that leave the path room.
            readonly property real kindWidth: {
                let widest = 66;
                const rows = model || [];
                for (let i = 0; i < rows.length; ++i)
                    widest = Math.max(widest, Math.ceil(kindMetrics.advanceWidth(rows[i].kind || "")) + 2);
                return Math.min(widest, 132);
            }
            FontMetrics {
                id: kindMetrics
                font: DS.font(13.5, Font.Medium)
            }
            delegate: AssociatedRow {
                required property var modelData
                width: files.width
                kindWidth: files.kindWidth
                file: modelData
            }
            ScrollBar.vertical: ScrollBar {}
            Spinner {
                objectName: "detailSpinner"
                visible: panel.vm ? panel.vm.loadingDetail : false
                running: visible
                anchors.horizontalCenter: parent.horizontalCenter
                y: 24
            }
        }

        // 6. Actions
        Column {
            id: actions
            anchors.bottom: body.bottom
            width: body.width
            spacing: 0

            readonly property bool removal: panel.vm ? panel.vm.supportsAppRemoval : true
            readonly property string vendor: panel.vm ? panel.vm.vendorButton : ""

            Item { width: 1; height: actions.removal && actions.vendor.length > 0 ? 12 : 0 }
            Rectangle {
                id: vendorButton
                objectName: actions.vendor === "official" ? "officialUninstallerButton" : "vendorRemovalButton"
                visible: actions.removal && actions.vendor.length > 0
                width: actions.width
                height: vendorLabel.implicitHeight + 24
                radius: 12
                color: Qt.rgba(DS.colors.brand.r, DS.colors.brand.g, DS.colors.brand.b, 0.08)
                border.width: 1
                border.color: Qt.rgba(DS.colors.brand.r, DS.colors.brand.g, DS.colors.brand.b, 0.28)
                Row {
                    id: vendorLabel
                    anchors.centerIn: parent
                    spacing: 8
                    Text {
                        text: DS.symbol("checkmark.shield")
                        font.family: DS.symbolFontFamily
                        font.pixelSize: 14
                        color: DS.colors.brand
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        objectName: "vendorButtonTitle"
                        text: actions.vendor === "official" ? L.t("使用官方卸载器") : L.t("使用厂商卸载方式")
                        font: DS.font(15, Font.Bold)
                        color: DS.colors.brand
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                TapHandler {
                    onTapped: actions.vendor === "official" ? panel.model.pressOfficialUninstaller()
                                                            : panel.model.pressVendorRemoval()
                }
            }

            Item { width: 1; height: 14 }
            Item {
                id: uninstallButton
                objectName: "uninstallButton"
                visible: actions.removal
                readonly property bool active: panel.vm ? panel.vm.canUninstall : false
                enabled: active
                width: actions.width
                height: uninstallLabel.implicitHeight + 26
                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    visible: !uninstallButton.active
                    color: DS.colors.textFaint
                }
                DropShadow {
                    anchors.fill: uninstallFill
                    source: uninstallFill
                    visible: uninstallButton.active
                    color: Qt.rgba(DS.colors.danger.r, DS.colors.danger.g, DS.colors.danger.b, 0.4)
                    radius: 12
                    samples: 25
                    verticalOffset: 8
                    transparentBorder: true
                }
                DiagonalGradient {
                    id: uninstallFill
                    objectName: "uninstallButtonFill"
                    anchors.fill: parent
                    radius: 12
                    visible: uninstallButton.active
                    startColor: DS.hex("#ef5a4e")
                    endColor: DS.colors.danger
                }
                Row {
                    id: uninstallLabel
                    anchors.centerIn: parent
                    spacing: 8
                    Text {
                        text: DS.symbol("trash")
                        font.family: DS.symbolFontFamily
                        font.pixelSize: 14
                        color: "white"
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        objectName: "uninstallButtonTitle"
                        text: panel.vm ? panel.vm.uninstallButtonTitle : ""
                        font: DS.font(15, Font.Bold)
                        color: "white"
                        elide: Text.ElideRight
                        width: Math.min(implicitWidth, actions.width - 60)
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                TapHandler {
                    enabled: uninstallButton.active
                    onTapped: panel.model.pressUninstall()
                }
            }

            Item {
                id: revealButton
                objectName: "revealButton"
                visible: !actions.removal
                enabled: panel.vm ? panel.vm.hasSelection : false
                width: actions.width
                height: revealLabel.implicitHeight + 26
                DropShadow {
                    anchors.fill: revealFill
                    source: revealFill
                    color: Qt.rgba(DS.colors.brand.r, DS.colors.brand.g, DS.colors.brand.b, 0.36)
                    radius: 12
                    samples: 25
                    verticalOffset: 8
                    transparentBorder: true
                }
                DiagonalGradient {
                    id: revealFill
                    objectName: "revealButtonFill"
                    anchors.fill: parent
                    radius: 12
                    startColor: DS.hex("#3b82f6")
                    endColor: DS.colors.brand
                }
                Row {
                    id: revealLabel
                    anchors.centerIn: parent
                    spacing: 8
                    Text {
                        text: DS.symbol("finder")
                        font.family: DS.symbolFontFamily
                        font.pixelSize: 14
                        color: "white"
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        text: L.t("在 Finder 中显示")
                        font: DS.font(15, Font.Bold)
                        color: "white"
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                TapHandler {
                    enabled: revealButton.enabled
                    onTapped: panel.vm.revealSelected()
                }
            }
        }
    }
}
