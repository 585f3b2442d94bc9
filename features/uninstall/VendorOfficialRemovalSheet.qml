// A vendor's own removal route: open this application, choose these menu items. Return opens
// the application, Escape and the close button cancel; the vendor's page leaves the sheet up.
import QtQuick
import QtQuick.Controls
import Harrowlight

Popup {
    id: sheet
    property var model: null

    objectName: "vendorSheet"
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: 510
    padding: 22
    visible: model ? model.showingVendorOfficialRemoval : false

    Overlay.modal: Rectangle { color: Qt.rgba(0.1, 0.12, 0.16, 0.28) }
    background: Rectangle { radius: 14; color: "white"; border.width: 1; border.color: DS.colors.border }

    contentItem: FocusScope {
        focus: true
        implicitHeight: column.implicitHeight
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Escape) {
                sheet.model.vendorCancel();
                event.accepted = true;
            } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                sheet.model.vendorOpen();
                event.accepted = true;
            }
        }

        Column {
            id: column
            width: parent.width
            spacing: 0
            visible: sheet.model && sheet.model.vendorAppPath.length > 0

            Row {
                width: column.width
                spacing: 12
                AppIcon {
                    path: sheet.model ? sheet.model.vendorAppPath : ""
                    size: 42
                }
                Column {
                    width: column.width - 42 - 28 - 36
                    spacing: 4
                    Text {
                        text: L.t("使用厂商卸载方式")
                        font: DS.font(20, Font.Bold)
                        color: DS.colors.textPrimary
                    }
                    Text {
                        objectName: "vendorSubtitle"
                        width: parent.width
                        text: sheet.model ? sheet.model.vendorSubtitle : ""
                        font: DS.font(12.5, Font.Medium)
                        color: DS.colors.textMuted
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                    }
                }
                SheetCloseButton {
                    objectName: "vendorClose"
                    accessibleName: "取消"
                    onClicked: sheet.model.vendorCancel()
                }
            }

            Item { width: 1; height: 18 }
            Rectangle {
                width: steps.implicitWidth + 28
                height: steps.implicitHeight + 28
                radius: 12
                color: "#f7f9fc"
                Column {
                    id: steps
                    x: 14
                    y: 14
                    spacing: 10
                    Repeater {
                        model: sheet.model ? sheet.model.vendorSteps : []
                        delegate: Row {
                            required property string modelData
                            required property int index
                            spacing: 10
                            Rectangle {
                                width: 21
                                height: 21
                                radius: 10.5
                                color: DS.colors.brand
                                anchors.verticalCenter: parent.verticalCenter
                                Text {
                                    anchors.centerIn: parent
                                    text: String(index + 1)
                                    font: DS.font(11, Font.Bold)
                                    color: "white"
                                }
                            }
                            Text {
                                objectName: "vendorStep"
                                text: modelData
                                font: DS.font(12.5, Font.DemiBold)
                                color: DS.colors.textSecondary
                                textFormat: Text.PlainText
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                    }
                }
            }

            Item { width: 1; height: 11 }
            Item {
                width: column.width
                height: Math.max(link.implicitHeight, note.implicitHeight)
                Text {
                    id: link
                    objectName: "vendorSourceLink"
                    visible: sheet.model ? sheet.model.vendorHasSourceLink : false
                    text: L.t("查看厂商说明")
                    font: Qt.font({ family: DS.fontFamily, pointSize: DS.font(12).pointSize, weight: Font.DemiBold,
                                    underline: linkHover.hovered })
                    color: DS.colors.brand
                    HoverHandler { id: linkHover; cursorShape: Qt.PointingHandCursor }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: sheet.model.openVendorSource()
                    }
                }
                Text {
                    id: note
                    anchors.right: parent.right
                    text: L.t("Harrowlight 不会自动操作厂商界面。")
                    font: DS.font(11.5, Font.Medium)
                    color: DS.colors.textMuted
                }
            }

            Item { width: 1; height: 18 }
            Row {
                width: column.width
                spacing: 10
                Rectangle {
                    width: (column.width - 10) / 2
                    height: cancelLabel.implicitHeight + 22
                    radius: 10
                    color: DS.colors.rowHover
                    Text {
                        id: cancelLabel
                        objectName: "vendorCancelButton"
                        anchors.centerIn: parent
                        text: L.t("取消")
                        font: DS.font(13)
                        color: DS.colors.textPrimary
                    }
                    // The whole button, taking the press for itself: the click that closes the
                    // sheet reaches nothing beneath it.
                    MouseArea {
                        anchors.fill: parent
                        onClicked: sheet.model.vendorCancel()
                    }
                }
                Rectangle {
                    width: (column.width - 10) / 2
                    height: openLabel.implicitHeight + 22
                    radius: 10
                    color: DS.colors.brand
                    Text {
                        id: openLabel
                        objectName: "vendorOpenButton"
                        anchors.centerIn: parent
                        text: sheet.model ? sheet.model.vendorOpenTitle : ""
                        font: DS.font(13, Font.Bold)
                        color: "white"
                        textFormat: Text.PlainText
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: sheet.model.vendorOpen()
                    }
                }
            }
        }
    }
}
