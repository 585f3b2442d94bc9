// The support sheet: the support address, the site and privacy links, the device text to copy
// and a prepared e-mail.
import QtQuick
import QtQuick.Controls
import Harrowlight

Popup {
    id: sheet
    property var vm: null

    objectName: "contactSupportSheet"
    modal: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: 530
    height: 390
    padding: 0
    // Opened and closed by the flag; closing in any way (Escape too) clears the flag.
    readonly property bool wanted: vm ? vm.showContactSupport : false
    onWantedChanged: wanted ? open() : close()
    focus: true
    onClosed: if (vm) vm.closeContactSupport()

    Overlay.modal: Rectangle { color: Qt.rgba(0.1, 0.12, 0.16, 0.28) }
    background: Rectangle { radius: 14; color: DS.colors.content; border.width: 1; border.color: DS.colors.border }

    contentItem: Column {
        spacing: 0
        SettingsSheetHeader {
            id: header
            title: "联系 Harrowlight 支持"
            subtitle: "请描述遇到的问题，并附上诊断信息，方便我们更快定位。"
            closeName: "contactSupportClose"
            onCloseClicked: sheet.close()
        }
        Rectangle { width: parent.width; height: 1; color: DS.colors.border4 }
        Item {
            width: parent.width
            height: box.height + 40
            Rectangle {
                id: box
                x: 20
                y: 20
                width: parent.width - 40
                height: boxRows.implicitHeight
                radius: 8
                color: "transparent"
                border.width: 1
                border.color: DS.colors.border
                Column {
                    id: boxRows
                    width: parent.width
                    Item {
                        width: parent.width
                        height: Math.max(addressLabel.implicitHeight, address.implicitHeight) + 30
                        Text {
                            id: addressLabel
                            anchors.left: parent.left
                            anchors.leftMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            text: L.t("支持邮箱")
                            font: DS.font(13, Font.DemiBold)
                            color: DS.colors.textMuted
                        }
                        TextEdit {
                            id: address
                            objectName: "supportEmailText"
                            anchors.right: parent.right
                            anchors.rightMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, parent.width - addressLabel.implicitWidth - 48)
                            horizontalAlignment: TextEdit.AlignRight
                            text: sheet.vm ? sheet.vm.supportEmail : ""
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.WrapAnywhere
                            font.family: DS.monospaceFamily
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            color: DS.colors.textPrimary
                            textFormat: TextEdit.PlainText
                        }
                    }
                    Rectangle { width: parent.width; height: 1; color: DS.colors.border4 }
                    Row {
                        x: 16
                        topPadding: 15
                        bottomPadding: 15
                        spacing: 22
                        Repeater {
                            model: [
                                { name: "homepageLink", title: "访问官网" },
                                { name: "privacyLink", title: "隐私政策" }
                            ]
                            delegate: Text {
                                required property var modelData
                                objectName: modelData.name
                                text: L.t(modelData.title)
                                font: DS.font(13, Font.DemiBold)
                                color: DS.colors.brand
                                Accessible.role: Accessible.Link
                                MouseArea {
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: modelData.name === "homepageLink" ? sheet.vm.openHomepage() : sheet.vm.openPrivacyPolicy()
                                }
                            }
                        }
                    }
                }
            }
        }
        Item {
            width: parent.width
            height: Math.max(18, sheet.height - header.height - 1 - (box.height + 40) - 1 - footer.height)
        }
        Rectangle { width: parent.width; height: 1; color: DS.colors.border4 }
        Item {
            id: footer
            width: parent.width
            height: 64
            SettingsSheetButton {
                objectName: "copyContactInfoButton"
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                title: sheet.vm && sheet.vm.contactInfoCopied ? "诊断信息已复制" : "复制诊断信息"
                symbol: sheet.vm && sheet.vm.contactInfoCopied ? "checkmark" : "doc.on.doc"
                onClicked: sheet.vm.copyContactDiagnosticInfo()
            }
            SettingsSheetButton {
                objectName: "sendEmailButton"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                prominent: true
                title: "发送邮件"
                symbol: "envelope"
                onClicked: sheet.vm.sendSupportEmail()
            }
        }
    }
}
