// The tray popover: the program's name, disk, memory and CPU gauges, the cleanable junk with the
// quick clean (or the last clean's outcome), and the button that opens the main window.
import QtQuick
import Harrowlight

Rectangle {
    id: view
    property var vm: null
    signal openMain()

    objectName: "dashboard"
    width: 300
    height: tree.item ? tree.item.implicitHeight : 0
    color: DS.colors.content

    // The popover outlives a change of language (it is made once and shown again), so a new
    // language code means a new tree, as in the main window.
    Loader {
        id: tree
        width: view.width
        property string languageKey: L.code
        onLanguageKeyChanged: {
            active = false;
            active = true;
        }
        sourceComponent: Column {
            width: view.width
            spacing: 0

            // Header
            Item {
                width: parent.width
                height: 26 + 13 + 11
                Row {
                    x: 15
                    y: 13
                    spacing: 9
                    LogoMark {
                        size: 26
                        cornerRatio: 0.27
                        width: 26
                        height: 26
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Harrowlight"
                        font: DS.font(15, Font.Bold)
                        color: DS.colors.textPrimary
                    }
                }
            }
            Rectangle { width: parent.width; height: 1; color: DS.colors.border }

            // Gauges
            Item {
                width: parent.width
                height: gauges.implicitHeight + 16 + 15
                Row {
                    id: gauges
                    x: 8
                    y: 16
                    width: parent.width - 16
                    DashboardGauge {
                        objectName: "diskGauge"
                        width: gauges.width / 3
                        fraction: view.vm ? view.vm.diskFraction : 0
                        color: DS.colors.brand
                        label: "磁盘"
                    }
                    DashboardGauge {
                        objectName: "memoryGauge"
                        width: gauges.width / 3
                        fraction: view.vm ? view.vm.memoryFraction : 0
                        color: DS.hex("#7c5cff")
                        label: "内存"
                    }
                    DashboardGauge {
                        objectName: "cpuGauge"
                        width: gauges.width / 3
                        fraction: view.vm ? view.vm.cpuFraction : 0
                        color: DS.colors.success
                        label: "CPU"
                    }
                }
            }
            Rectangle { width: parent.width; height: 1; color: DS.colors.border }

            // The clean row, or the outcome of the last clean
            Item {
                id: cleanSection
                readonly property bool showsResult: view.vm ? view.vm.result !== "none" : false
                width: parent.width
                height: showsResult ? resultRow.height + 32 : cleanRow.height + 28

                Row {
                    id: cleanRow
                    objectName: "cleanRow"
                    visible: !cleanSection.showsResult
                    x: 15
                    y: 14
                    width: parent.width - 30
                    spacing: 12
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        width: cleanRow.width - cleanButton.width - cleanRow.spacing
                        spacing: 3
                        Text {
                            text: L.t("可清理垃圾")
                            font: DS.font(12, Font.DemiBold)
                            color: DS.colors.textMuted
                        }
                        Text {
                            objectName: "cleanableFigure"
                            text: view.vm ? view.vm.cleanableText : "—"
                            font: DS.font(21, Font.Black)
                            color: DS.colors.success
                        }
                    }
                    Rectangle {
                        id: cleanButton
                        objectName: "cleanButton"
                        readonly property bool active: view.vm ? !view.vm.cleaning && !view.vm.scanning : false
                        anchors.verticalCenter: parent.verticalCenter
                        width: cleanTitle.implicitWidth + 36
                        height: cleanTitle.implicitHeight + 18
                        radius: 9
                        color: DS.colors.brand
                        opacity: active ? 1 : 0.5
                        Text {
                            id: cleanTitle
                            objectName: "cleanTitle"
                            anchors.centerIn: parent
                            text: L.t(view.vm && view.vm.cleaning ? "清理中…" : "清理")
                            font: DS.font(13.5, Font.Bold)
                            color: "white"
                        }
                        TapHandler {
                            enabled: cleanButton.active
                            onTapped: view.vm.clean()
                        }
                    }
                }

                Row {
                    id: resultRow
                    objectName: "resultRow"
                    visible: cleanSection.showsResult
                    x: 15
                    y: 16
                    width: parent.width - 30
                    spacing: 12
                    Rectangle {
                        width: 40
                        height: 40
                        radius: 20
                        color: Qt.rgba(DS.colors.success.r, DS.colors.success.g, DS.colors.success.b, 0.12)
                        Text {
                            anchors.centerIn: parent
                            text: DS.symbol("checkmark")
                            font.family: DS.symbolFontFamily
                            font.pixelSize: 20
                            font.weight: Font.Bold
                            color: DS.colors.success
                        }
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text {
                            objectName: "resultTitle"
                            text: view.vm ? view.vm.resultTitle : ""
                            font: DS.font(15, Font.Bold)
                            color: DS.colors.textPrimary
                        }
                        Text {
                            objectName: "resultSubtitle"
                            text: view.vm ? view.vm.resultSubtitle : ""
                            font: DS.font(12)
                            color: DS.colors.textSecondary
                        }
                    }
                }
            }
            Rectangle { width: parent.width; height: 1; color: DS.colors.border }

            // Footer
            Item {
                width: parent.width
                height: openButton.height + 22
                Rectangle {
                    id: openButton
                    objectName: "openMainButton"
                    x: 15
                    y: 11
                    width: parent.width - 30
                    height: openLabel.implicitHeight + 18
                    radius: 9
                    color: Qt.rgba(DS.colors.brand.r, DS.colors.brand.g, DS.colors.brand.b, 0.06)
                    border.width: 1
                    border.color: Qt.rgba(DS.colors.brand.r, DS.colors.brand.g, DS.colors.brand.b, 0.35)
                    Row {
                        id: openLabel
                        anchors.centerIn: parent
                        spacing: 6
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: DS.symbol("macwindow")
                            font.family: DS.symbolFontFamily
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: DS.colors.brand
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: L.t("打开主窗")
                            font: DS.font(13, Font.DemiBold)
                            color: DS.colors.brand
                        }
                    }
                    TapHandler { onTapped: view.openMain() }
                }
            }
        }
    }
}
