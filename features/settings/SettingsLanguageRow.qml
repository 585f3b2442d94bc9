// The first row of the general section: the interface language, chosen from a pop-up menu whose
// chosen entry carries a check mark.
import QtQuick
import QtQuick.Controls
import Harrowlight

Item {
    id: row
    property var vm: null

    width: parent ? parent.width : 0
    implicitHeight: Math.max(texts.implicitHeight, menuButton.implicitHeight) + 28

    Column {
        id: texts
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            objectName: "settingsRowTitle"
            text: L.t("语言")
            font: DS.font(14, Font.DemiBold)
            color: DS.colors.textPrimary
        }
        Text {
            objectName: "settingsRowSubtitle"
            text: L.t("界面语言，默认跟随系统")
            font: DS.font(11.5, Font.Medium)
            color: DS.colors.textMuted
        }
    }

    Item {
        id: menuButton
        objectName: "languageButton"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: buttonRow.implicitWidth
        implicitHeight: buttonRow.implicitHeight + 8
        width: implicitWidth
        height: implicitHeight
        Accessible.role: Accessible.ButtonMenu
        Accessible.name: L.t("语言")

        Row {
            id: buttonRow
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5
            Text {
                objectName: "languageName"
                text: row.vm ? row.vm.currentLanguageName : ""
                font: DS.font(13, Font.DemiBold)
                color: DS.colors.brand
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: DS.symbol("chevron.up.chevron.down")
                font.family: DS.symbolFontFamily
                font.pixelSize: 12
                color: DS.colors.textMuted
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: menu.popup(menuButton, 0, menuButton.height)
        }

        Menu {
            id: menu
            objectName: "languageMenu"
            // The click that closes the menu goes nowhere else.
            modal: true
            dim: false

            Instantiator {
                model: row.vm ? row.vm.languages : []
                delegate: MenuItem {
                    id: item
                    required property var modelData
                    objectName: "languageItem_" + modelData.code
                    text: modelData.name
                    contentItem: Row {
                        spacing: 6
                        Text {
                            width: 14
                            text: item.modelData.checked ? DS.symbol("checkmark") : ""
                            font.family: DS.symbolFontFamily
                            font.pixelSize: 13
                            color: DS.colors.textPrimary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            objectName: "languageItemName"
                            text: item.modelData.name
                            font: DS.font(13, Font.Medium)
                            color: DS.colors.textPrimary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    onTriggered: row.vm.chooseLanguage(modelData.code)
                }
                onObjectAdded: (index, object) => menu.insertItem(index, object)
                onObjectRemoved: (index, object) => menu.removeItem(object)
            }
        }
    }
}
