// The security screen: the launch items that match a known threat, one row each, graver ones
// first; the evidence sheet of one of them, where the edition allows it with the confirmed
// permanent removal of the item and, when the rule allows it, of its program; the warning of an
// incomplete scan and the message of the last removal. All state is the view model's, but for
// the risk whose sheet is open.
import QtQuick
import QtQuick.Controls
import Harrowlight

Rectangle {
    id: screen
    property var vm: null
    // The risk (a row of vm.risks) whose sheet is open, or null.
    property var pendingRemoval: null
    readonly property bool scanning: vm ? vm.scanning : false
    readonly property bool canRemediate: AppState.capabilities.supportsThreatRemediation === true
    readonly property var risks: vm ? vm.risks : []

    color: DS.colors.content

    Component.onCompleted: if (vm) vm.startIfNeeded()

    onPendingRemovalChanged: {
        if (pendingRemoval) {
            evidenceSheet.risk = pendingRemoval;
            evidenceSheet.removableProgram = vm ? vm.removableProgramPath(pendingRemoval.url) : "";
            evidenceSheet.removeProgram = false;
            evidenceSheet.open();
        } else {
            evidenceSheet.close();
        }
    }

    AdvancedFeatureHeader {
        id: header
        width: screen.width
        title: "安全检测"
        subtitle: screen.vm && screen.vm.scopeLimited ? "仅检测已授权用户目录中的已知风险启动项"
                                                       : "广告软件 · 浏览器劫持 · 隐藏启动项 · 可疑程序"
        backScreen: "advanced"
        backTitle: "专业工具"

        Row {
            spacing: 9
            AdvancedRescanButton {
                objectName: "rescanButton"
                title: "重新检测"
                scanningTitle: "检测中…"
                scanning: screen.scanning
                onClicked: screen.vm.scan()
            }
        }
    }

    Column {
        id: notices
        anchors.top: header.bottom
        width: screen.width

        Rectangle {
            objectName: "scanWarning"
            visible: screen.vm !== null && screen.vm.scanWarning.length > 0
            width: notices.width
            height: visible ? warningRow.implicitHeight + 20 : 0
            color: screen.tinted(DS.colors.ember, 0.08)
            Row {
                id: warningRow
                x: 18
                width: parent.width - 36
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Text {
                    text: DS.symbol("exclamationmark.triangle.fill")
                    font.family: DS.symbolFontFamily
                    font.pixelSize: 13
                    color: DS.colors.ember
                }
                Text {
                    objectName: "scanWarningText"
                    width: parent.width - 19
                    text: screen.vm ? screen.vm.scanWarning : ""
                    font: DS.font(12.5, Font.Medium)
                    color: DS.colors.ember
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
            }
        }

        Item {
            objectName: "scopeNotice"
            visible: screen.vm !== null && screen.vm.scopeLimited && !screen.vm.needsAuthorization
            width: notices.width
            height: visible ? scopeRow.implicitHeight + 18 : 0
            Row {
                id: scopeRow
                x: 18
                width: parent.width - 36
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Text {
                    text: DS.symbol("folder.fill")
                    font.family: DS.symbolFontFamily
                    font.pixelSize: 12
                    color: DS.colors.textMuted
                }
                Text {
                    objectName: "scopeNoticeText"
                    width: parent.width - 18
                    text: L.t("当前仅检测已授权范围；未授权位置不统计，也不代表整台 Mac 已全面检测。")
                    font: DS.font(12, Font.Medium)
                    color: DS.colors.textMuted
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    AuthorizedScanFolderPrompt {
        visible: screen.vm !== null && screen.vm.needsAuthorization
        anchors.top: notices.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        title: "授权后检测已知风险"
        message: "请选择用户目录。Harrowlight 只检查授权范围内的已知风险启动项，不会读取其他位置或删除文件。"
        action: function() { screen.vm.authorizeHomeAndScan(); }
    }

    Item {
        id: content
        visible: !(screen.vm && screen.vm.needsAuthorization)
        anchors.top: notices.bottom
        anchors.bottom: parent.bottom
        width: screen.width

        // A scan or a removal runs: the old list is not shown.
        Column {
            objectName: "scanningState"
            visible: screen.scanning
            anchors.centerIn: parent
            spacing: 8
            Spinner {
                objectName: "scanSpinner"
                anchors.horizontalCenter: parent.horizontalCenter
                size: 16
                running: parent.visible
            }
            Text {
                objectName: "scanningText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: L.t("正在检测…")
                font: DS.font(13)
                color: DS.colors.textMuted
            }
        }

        Flickable {
            id: scroller
            objectName: "riskList"
            visible: !screen.scanning && screen.risks.length > 0
            anchors.fill: parent
            clip: true
            contentWidth: width
            contentHeight: riskColumn.height + 36
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            Column {
                id: riskColumn
                x: 18
                y: 18
                width: scroller.width - 36
                spacing: 11
                Repeater {
                    model: screen.risks
                    RiskRow {
                        width: riskColumn.width
                        risk: modelData
                        actionTitle: screen.canRemediate ? "查看与处置" : "查看证据"
                        destructive: screen.canRemediate
                        onRemove: screen.pendingRemoval = modelData
                    }
                }
            }
        }

        Column {
            objectName: "emptyState"
            visible: !screen.scanning && screen.risks.length === 0
            anchors.centerIn: parent
            spacing: 10
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: DS.symbol("checkmark.shield.fill")
                font.family: DS.symbolFontFamily
                font.pixelSize: 40
                color: DS.colors.success
            }
            Text {
                objectName: "emptyText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: L.t("未检测到已知风险项")
                font: DS.font(15, Font.DemiBold)
                color: DS.colors.textSecondary
            }
        }
    }

    Popup {
        id: evidenceSheet
        objectName: "evidenceSheet"
        property var risk: null
        property string removableProgram: ""
        property bool removeProgram: false
        readonly property bool remediable: screen.canRemediate

        modal: true
        focus: true
        closePolicy: Popup.NoAutoClose
        anchors.centerIn: Overlay.overlay
        width: 620
        padding: 24

        Overlay.modal: Rectangle { color: Qt.rgba(0.1, 0.12, 0.16, 0.28) }
        background: Rectangle { radius: 14; color: "white"; border.width: 1; border.color: DS.colors.border }

        // Return and Escape go to the sheet while it is open.
        onOpened: sheetKeys.forceActiveFocus()

        function cancel() { screen.pendingRemoval = null; }
        function confirm() {
            const chosen = evidenceSheet.risk;
            const withProgram = evidenceSheet.removeProgram && evidenceSheet.removableProgram.length > 0;
            screen.pendingRemoval = null;
            if (chosen)
                screen.vm.remediate(chosen.url, withProgram);
        }

        contentItem: FocusScope {
            id: sheetKeys
            focus: true
            implicitHeight: sheetColumn.implicitHeight
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Escape) {
                    evidenceSheet.cancel();
                    event.accepted = true;
                } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                    if (evidenceSheet.remediable)
                        evidenceSheet.confirm();
                    else
                        evidenceSheet.cancel();
                    event.accepted = true;
                }
            }

            Column {
                id: sheetColumn
                width: parent.width
                spacing: 18

                Column {
                    width: parent.width
                    spacing: 5
                    Text {
                        objectName: "sheetTitle"
                        text: L.t(evidenceSheet.remediable ? "风险证据与处置" : "风险证据")
                        font: DS.font(20, Font.Bold)
                        color: DS.colors.textPrimary
                    }
                    Text {
                        objectName: "sheetSubtitle"
                        width: parent.width
                        text: L.t(evidenceSheet.remediable ? "请核对证据并选择要永久删除的项目。"
                                                           : "此版本仅展示授权范围内的命中证据，不会删除文件。")
                        font: DS.font(13, Font.Medium)
                        color: DS.colors.textMuted
                        wrapMode: Text.Wrap
                    }
                }

                Rectangle {
                    objectName: "evidenceBox"
                    width: parent.width
                    height: evidenceRows.implicitHeight
                    radius: 11
                    color: "white"
                    border.width: 1
                    border.color: DS.colors.border
                    clip: true
                    Column {
                        id: evidenceRows
                        width: parent.width
                        readonly property var r: evidenceSheet.risk
                        EvidenceRow {
                            label: "特征"
                            value: evidenceRows.r ? evidenceRows.r.name : ""
                        }
                        EvidenceBar {}
                        EvidenceRow {
                            label: "Launchd Label"
                            value: evidenceRows.r && evidenceRows.r.label !== undefined && evidenceRows.r.label !== null
                                   ? evidenceRows.r.label : L.t("未提供")
                        }
                        EvidenceBar {}
                        EvidenceRow {
                            label: "启动项"
                            value: evidenceRows.r ? evidenceRows.r.url : ""
                        }
                        EvidenceBar {}
                        EvidenceRow {
                            label: "程序路径"
                            value: evidenceRows.r && evidenceRows.r.programPath !== undefined && evidenceRows.r.programPath !== null
                                   ? evidenceRows.r.programPath : L.t("未提供")
                        }
                        EvidenceBar { visible: evidenceRows.r ? evidenceRows.r.hasArguments : false }
                        EvidenceRow {
                            visible: evidenceRows.r ? evidenceRows.r.hasArguments : false
                            label: "启动参数"
                            value: evidenceRows.r ? evidenceRows.r.arguments : ""
                        }
                    }
                }

                Column {
                    visible: evidenceSheet.remediable
                    width: parent.width
                    spacing: 10

                    Row {
                        spacing: 6
                        Text {
                            text: DS.symbol("checkmark.square.fill")
                            font.family: DS.symbolFontFamily
                            font.pixelSize: 15
                            color: DS.colors.brand
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            objectName: "plistAlwaysRemoved"
                            text: L.t("启动项 plist（必须移除）")
                            font: DS.font(13, Font.DemiBold)
                            color: DS.colors.brand
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    Text {
                        objectName: "noRemovableProgram"
                        visible: evidenceSheet.removableProgram.length === 0
                        width: parent.width
                        text: L.t("此特征未授权删除程序本体；本次只移除启动项。")
                        font: DS.font(12.5, Font.Medium)
                        color: DS.colors.textMuted
                        wrapMode: Text.Wrap
                    }
                    Item {
                        objectName: "removeProgramToggle"
                        visible: evidenceSheet.removableProgram.length > 0
                        width: parent.width
                        height: visible ? toggleRow.implicitHeight : 0
                        Row {
                            id: toggleRow
                            spacing: 8
                            Checkbox {
                                objectName: "removeProgramCheckbox"
                                checked: evidenceSheet.removeProgram
                                size: 16
                                anchors.top: parent.top
                                anchors.topMargin: 1
                            }
                            Column {
                                spacing: 2
                                Text {
                                    text: L.t("同时删除规则明确关联的可执行文件")
                                    font: DS.font(13, Font.DemiBold)
                                    color: DS.colors.textPrimary
                                }
                                Text {
                                    objectName: "removableProgramPath"
                                    width: sheetColumn.width - 24
                                    text: evidenceSheet.removableProgram
                                    font.family: DS.monospaceFamily
                                    font.pixelSize: 11
                                    color: DS.colors.textMuted
                                    wrapMode: Text.WrapAnywhere
                                    textFormat: Text.PlainText
                                }
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: evidenceSheet.removeProgram = !evidenceSheet.removeProgram
                        }
                    }
                    Text {
                        width: parent.width
                        text: L.t("所选文件将永久删除且不可恢复。完成后会重新扫描确认。")
                        font: DS.font(12, Font.Medium)
                        color: DS.colors.ember
                        wrapMode: Text.Wrap
                    }
                }

                Item {
                    width: parent.width
                    height: sheetButtons.implicitHeight
                    AlertButtons {
                        id: sheetButtons
                        width: parent.width
                        rightToLeft: false
                        AlertButton {
                            objectName: "sheetCancel"
                            visible: evidenceSheet.remediable
                            title: L.t("取消")
                            onClicked: evidenceSheet.cancel()
                        }
                        AlertButton {
                            objectName: "sheetConfirm"
                            visible: evidenceSheet.remediable
                            title: L.t("确认处置")
                            destructive: true
                            onClicked: evidenceSheet.confirm()
                        }
                        AlertButton {
                            objectName: "sheetClose"
                            visible: !evidenceSheet.remediable
                            title: L.t("关闭")
                            primary: true
                            onClicked: evidenceSheet.cancel()
                        }
                    }
                }
            }
        }
    }

    ShellAlert {
        id: removalAlert
        objectName: "removalAlert"
        width: 400
        title: L.t("处置提示")
        message: screen.vm ? screen.vm.removalError : ""
        messageName: "removalAlertMessage"
        primaryText: L.t("好")
        primaryName: "removalAlertOK"
        visible: screen.vm !== null && screen.vm.removalError.length > 0
        onClosed: if (screen.vm) screen.vm.clearRemovalError()
    }

    function tinted(c, alpha) { return Qt.rgba(c.r, c.g, c.b, alpha); }

    // One risk: a coloured dot, the name and path, the category and the action.
    component RiskRow: Rectangle {
        id: row
        property var risk: null
        property string actionTitle
        property bool destructive: false
        signal remove()
        readonly property bool grave: risk ? risk.grave : false

        objectName: "riskRow"
        height: rowContent.implicitHeight + 28
        radius: 11
        color: grave ? DS.colors.junkCardBg : "white"
        border.width: 1
        border.color: grave ? DS.colors.junkCardBorder : DS.colors.border2
        clip: true

        Row {
            id: rowContent
            x: 16
            width: row.width - 32
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12

            Rectangle {
                objectName: "riskDot"
                width: 32
                height: 32
                radius: 16
                color: row.grave ? DS.colors.ember : DS.colors.trafficYellow
                anchors.verticalCenter: parent.verticalCenter
            }
            Column {
                width: rowContent.width - 32 - badge.width - action.width - 3 * rowContent.spacing
                spacing: 2
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    objectName: "riskName"
                    width: parent.width
                    text: row.risk ? row.risk.name : ""
                    font: DS.font(14, Font.Bold)
                    color: DS.colors.textPrimary
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                }
                ElidedText {
                    objectName: "riskPath"
                    width: parent.width
                    text: row.risk ? row.risk.displayPath : ""
                    font: DS.font(12, Font.Medium)
                    color: row.grave ? DS.hex("#9a6a52") : DS.colors.textMuted
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    textFormat: Text.PlainText
                }
            }
            Rectangle {
                id: badge
                objectName: "riskBadge"
                width: badgeText.implicitWidth + 16
                height: badgeText.implicitHeight + 6
                radius: 5
                color: row.grave ? DS.colors.ember : DS.colors.bodyGradientMid
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    id: badgeText
                    objectName: "riskCategory"
                    anchors.centerIn: parent
                    text: row.risk ? row.risk.category : ""  // already in the interface language
                    font: DS.font(11, Font.Bold)
                    color: row.grave ? "white" : DS.hex("#7d8590")
                }
            }
            Rectangle {
                id: action
                objectName: "riskAction"
                width: actionText.implicitWidth + 24
                height: actionText.implicitHeight + 12
                radius: 8
                color: row.destructive ? DS.colors.danger : DS.colors.brand
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    id: actionText
                    objectName: "riskActionTitle"
                    anchors.centerIn: parent
                    text: L.t(row.actionTitle)
                    font: DS.font(12, Font.DemiBold)
                    color: "white"
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: row.remove()
                }
            }
        }
    }

    component EvidenceBar: Rectangle {
        width: parent ? parent.width : 0
        height: visible ? 1 : 0
        color: DS.colors.border3
    }

    // A label in a 92-point column and its value as written, selectable.
    component EvidenceRow: Item {
        id: evidenceRow
        property string label
        property string value
        objectName: "evidenceRow"
        width: parent ? parent.width : 0
        height: visible ? Math.max(labelText.implicitHeight, valueText.implicitHeight) + 24 : 0
        Text {
            id: labelText
            objectName: "evidenceLabel"
            x: 12
            y: 12
            width: 92
            text: L.t(evidenceRow.label)
            font: DS.font(12, Font.DemiBold)
            color: DS.colors.textMuted
            wrapMode: Text.Wrap
        }
        TextEdit {
            id: valueText
            objectName: "evidenceValue"
            x: 12 + 92 + 12
            y: 12
            width: evidenceRow.width - x - 12
            text: evidenceRow.value
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.WrapAnywhere
            font.family: DS.monospaceFamily
            font.pixelSize: 12
            color: DS.colors.textSecondary
        }
    }
}
