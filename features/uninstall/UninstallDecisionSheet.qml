// Before an uninstall: what goes with the application, what user data was found and what stays;
// the default (Return) keeps the user data, Escape and the close button cancel.
import QtQuick
import QtQuick.Controls
import Harrowlight

Popup {
    id: sheet
    property var model: null

    objectName: "decisionSheet"
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: 500
    padding: 22
    visible: model ? model.confirming : false

    readonly property bool hasUserData: model ? model.decisionHasUserData : false
    readonly property bool buttonsEnabled: model ? model.decisionButtonsEnabled : false

    Overlay.modal: Rectangle { color: Qt.rgba(0.1, 0.12, 0.16, 0.28) }
    background: Rectangle { radius: 14; color: "white"; border.width: 1; border.color: DS.colors.border }

    function tokenColour(name) {
        if (name === "success")
            return DS.colors.success;
        if (name === "textMuted")
            return DS.colors.textMuted;
        return DS.hex(name);
    }

    contentItem: FocusScope {
        focus: true
        implicitHeight: column.implicitHeight
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Escape) {
                sheet.model.decisionCancel();
                event.accepted = true;
            } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                // The default button: never the one that removes user data.
                sheet.model.decisionUninstall(false);
                event.accepted = true;
            }
        }

        Column {
            id: column
            width: parent.width
            spacing: 0
            visible: sheet.model && sheet.model.decisionAppPath.length > 0

            Row {
                width: column.width
                spacing: 12
                AppIcon {
                    path: sheet.model ? sheet.model.decisionAppPath : ""
                    size: 46
                }
                Column {
                    width: column.width - 46 - 28 - 36
                    spacing: 5
                    Text {
                        objectName: "decisionTitle"
                        width: parent.width
                        text: sheet.model ? sheet.model.decisionTitle : ""
                        font: DS.font(20, Font.Bold)
                        color: DS.colors.textPrimary
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                    }
                    Text {
                        width: parent.width
                        text: L.t("应用和可安全清理的缓存、设置会一并移除。")
                        font: DS.font(12.5, Font.Medium)
                        color: DS.colors.textMuted
                        wrapMode: Text.Wrap
                    }
                }
                SheetCloseButton {
                    objectName: "decisionClose"
                    accessibleName: "取消卸载"
                    onClicked: sheet.model.decisionCancel()
                }
            }

            Item { width: 1; height: 18 }
            Rectangle {
                width: rows.implicitWidth + 28
                height: rows.implicitHeight + 28
                radius: 12
                color: "#f7f9fc"
                Column {
                    id: rows
                    x: 14
                    y: 14
                    spacing: 9
                    Repeater {
                        model: sheet.model ? sheet.model.decisionRows : []
                        delegate: Row {
                            required property var modelData
                            spacing: 9
                            Text {
                                width: 17
                                horizontalAlignment: Text.AlignHCenter
                                text: DS.symbol(modelData.symbol)
                                font.family: DS.symbolFontFamily
                                font.pixelSize: 12
                                color: sheet.tokenColour(modelData.color)
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text {
                                objectName: "decisionRow"
                                // A long translation wraps inside the sheet: its width less the
                                // box's insets and the symbol's column.
                                width: Math.min(implicitWidth, column.width - 28 - 17 - 9)
                                wrapMode: Text.Wrap
                                text: modelData.text
                                font: DS.font(12.5, Font.Medium)
                                color: DS.colors.textSecondary
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                    }
                }
            }

            Item { width: 1; height: sheet.hasUserData ? 12 : 0 }
            Text {
                objectName: "decisionAdvice"
                visible: sheet.hasUserData
                width: column.width
                text: L.t("建议保留用户数据。卸载后仍可在“发现已卸载应用的遗留”中清理。")
                font: DS.font(11.5, Font.Medium)
                color: DS.colors.textMuted
                wrapMode: Text.Wrap
            }

            Item { width: 1; height: 18 }
            // Side by side while both labels fit, the default on the right; otherwise one under
            // the other, the default on top.
            AlertButtons {
                width: column.width
                spacing: 16
                centred: true
                SheetButton {
                    objectName: "decisionDefault"
                    title: sheet.hasUserData ? "保留用户数据并卸载" : "确认卸载"
                    foreground: "white"
                    fill: sheet.hasUserData ? DS.colors.brand : DS.colors.danger
                    borderColour: "transparent"
                    weight: Font.Bold
                    active: sheet.buttonsEnabled
                    onClicked: sheet.model.decisionUninstall(false)
                }
                SheetButton {
                    objectName: sheet.hasUserData ? "decisionRemoveUserData" : "decisionCancelButton"
                    title: sheet.hasUserData ? "同时删除用户数据" : "取消"
                    foreground: sheet.hasUserData ? DS.colors.danger : DS.colors.textPrimary
                    fill: sheet.hasUserData ? "transparent" : "#edf0f4"
                    borderColour: sheet.hasUserData ? Qt.rgba(DS.colors.danger.r, DS.colors.danger.g, DS.colors.danger.b, 0.45)
                                              : DS.colors.borderStrong
                    weight: Font.DemiBold
                    active: sheet.hasUserData ? sheet.buttonsEnabled : true
                    onClicked: sheet.hasUserData ? sheet.model.decisionUninstall(true) : sheet.model.decisionCancel()
                }
            }
        }
    }
}
