// The home screen: disk ring and usage, cleanable junk with the smart-clean button, the
// system-data growth card and the statistic tiles that lead to their features.
import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects
import Harrowlight

Item {
    id: screen
    property var vm: null
    readonly property var disk: vm ? vm.disk : null
    readonly property bool ready: disk !== null && disk !== undefined
    readonly property var caps: AppState.capabilities
    readonly property var growth: AppState.systemDataGrowthSummary

    Component.onCompleted: if (vm) vm.loadIfNeeded(AppState)

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: DS.hex("#fbfcfe") }
            GradientStop { position: 1; color: DS.hex("#f4f7fb") }
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        ScrollBar.vertical.policy: ScrollBar.AsNeeded
        contentWidth: availableWidth

        Column {
            id: stack
            x: 30
            width: scroll.availableWidth - 60
            topPadding: 26
            bottomPadding: 26
            spacing: 0

            // Header
            Item {
                width: parent.width
                height: headerTitle.implicitHeight + 22
                Text {
                    id: headerTitle
                    objectName: "overviewTitle"
                    text: L.t("概览")
                    font: DS.typography.title
                    color: DS.colors.textPrimary
                }
            }

            // Disk card
            Rectangle {
                id: diskCard
                width: parent.width
                height: diskRow.implicitHeight + 52
                radius: 16
                border.color: DS.colors.border
                border.width: 1
                gradient: Gradient {
                    GradientStop { position: 0; color: "white" }
                    GradientStop { position: 1; color: DS.hex("#fbfcfe") }
                }
                layer.enabled: true
                layer.effect: DropShadow {
                    color: Qt.rgba(0x3c / 255, 0x5a / 255, 0x96 / 255, 0.09)
                    radius: 22
                    samples: 45
                    verticalOffset: 12
                    transparentBorder: true
                }

                Row {
                    id: diskRow
                    x: 28
                    y: 26
                    width: parent.width - 56
                    spacing: 34

                    // Disk ring
                    Item {
                        id: ring
                        objectName: "diskRing"
                        width: 168
                        height: 168
                        anchors.verticalCenter: parent.verticalCenter
                        readonly property real fraction: ShellText.usedFraction(screen.disk)

                        // The 20-wide band is centred on the 168 circle's edge (radii 74 to 94),
                        // so it reaches 10 past the frame and leaves a 10 gap around the disc.
                        Shape {
                            objectName: "ringBand"
                            anchors.centerIn: parent
                            width: 188
                            height: 188
                            layer.enabled: true
                            layer.samples: 4
                            ShapePath {
                                strokeColor: DS.colors.ringTrack
                                strokeWidth: 20
                                fillColor: "transparent"
                                PathAngleArc { centerX: 94; centerY: 94; radiusX: 84; radiusY: 84; startAngle: 0; sweepAngle: 360 }
                            }
                            ShapePath {
                                strokeColor: DS.colors.brand
                                strokeWidth: ring.fraction > 0 ? 20 : 0
                                fillColor: "transparent"
                                capStyle: ShapePath.FlatCap
                                PathAngleArc { centerX: 94; centerY: 94; radiusX: 84; radiusY: 84; startAngle: -90; sweepAngle: 360 * ring.fraction }
                            }
                        }
                        Rectangle {
                            anchors.centerIn: parent
                            width: 128
                            height: 128
                            radius: 64
                            color: "white"
                            border.width: 1
                            border.color: DS.hex("#f0f2f5")
                        }
                        Column {
                            anchors.centerIn: parent
                            Text {
                                objectName: "percentText"
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: ShellText.percentText(screen.disk)
                                font.family: DS.fontFamily
                                font.pixelSize: 31
                                font.weight: Font.Bold
                                font.letterSpacing: -0.6
                                color: DS.colors.textPrimary
                            }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: L.t("已使用")
                                font: DS.font(12, Font.Medium)
                                color: DS.colors.textMuted
                            }
                        }
                    }

                    Column {
                        width: diskRow.width - ring.width - diskRow.spacing
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 0

                        Text {
                            objectName: "volumeLine"
                            width: parent.width
                            bottomPadding: 4
                            text: ShellText.volumeLine(screen.disk)
                            font: DS.font(13, Font.Medium)
                            color: DS.colors.textMuted
                            elide: Text.ElideRight
                        }
                        Text {
                            objectName: "usedLine"
                            width: parent.width
                            bottomPadding: 16
                            text: ShellText.usedLine(screen.disk)
                            font: DS.font(19, Font.Bold)
                            color: DS.colors.textPrimary
                            elide: Text.ElideRight
                        }

                        // Junk card (not a button)
                        Item {
                            width: parent.width
                            height: junkCard.height + 16
                            Rectangle {
                                id: junkCard
                                width: parent.width
                                height: junkRow.implicitHeight + 24
                                radius: 13
                                border.width: 1
                                border.color: DS.colors.junkCardBorder
                                color: "transparent"
                                DiagonalGradient {
                                    objectName: "junkCardFill"
                                    z: -1
                                    anchors.fill: parent
                                    radius: parent.radius
                                    startColor: DS.hex("#fff7f2")
                                    endColor: DS.colors.junkCardBg
                                }
                                layer.enabled: true
                                layer.effect: DropShadow {
                                    color: Qt.rgba(DS.colors.ember.r, DS.colors.ember.g, DS.colors.ember.b, 0.13)
                                    radius: 16
                                    samples: 33
                                    verticalOffset: 9
                                    transparentBorder: true
                                }
                                Row {
                                    id: junkRow
                                    x: 14
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 12
                                    IconTile {
                                        screen: "scan"
                                        size: 40
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                    Column {
                                        spacing: 1
                                        anchors.verticalCenter: parent.verticalCenter
                                        Text {
                                            text: L.t("可清理垃圾")
                                            font: DS.font(12, Font.DemiBold)
                                            color: DS.hex("#9a6a52")
                                        }
                                        Text {
                                            objectName: "junkText"
                                            text: ShellText.junkText(screen.vm ? screen.vm.junkBytes : null)
                                            font: DS.font(23, Font.ExtraBold)
                                            color: DS.colors.ember
                                        }
                                    }
                                }
                            }
                        }

                        // Smart-clean button
                        Rectangle {
                            id: scanButton
                            objectName: "scanButton"
                            width: parent.width
                            height: scanLabel.implicitHeight + 30
                            radius: 12
                            color: "transparent"
                            DiagonalGradient {
                                objectName: "scanButtonFill"
                                z: -1
                                anchors.fill: parent
                                radius: parent.radius
                                startColor: DS.hex("#3b82f6")
                                endColor: DS.colors.brand
                            }
                            layer.enabled: true
                            layer.effect: DropShadow {
                                color: Qt.rgba(DS.colors.brand.r, DS.colors.brand.g, DS.colors.brand.b, 0.42)
                                radius: 14
                                samples: 29
                                verticalOffset: 10
                                transparentBorder: true
                            }
                            Row {
                                id: scanLabel
                                anchors.centerIn: parent
                                spacing: 9
                                Rectangle {
                                    width: 9
                                    height: 9
                                    radius: 4.5
                                    color: "white"
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Text {
                                    text: L.t("一键智能清理")
                                    font: DS.font(16, Font.Bold)
                                    color: "white"
                                }
                            }
                            TapHandler {
                                onTapped: AppState.go("scan")
                            }
                        }
                    }
                }
            }

            // Growth card
            Item {
                objectName: "growthCardSlot"
                visible: screen.caps.supportsSystemDataAnalysis === true
                width: parent.width
                height: visible ? growthCard.height + 15 : 0
                Rectangle {
                    id: growthCard
                    objectName: "growthCard"
                    y: 15
                    width: parent.width
                    height: growthRow.implicitHeight + 26
                    radius: 14
                    color: "white"
                    border.width: 1
                    border.color: DS.colors.border

                    Row {
                        id: growthRow
                        x: 17
                        width: parent.width - 34
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 13
                        IconTile {
                            id: growthTile
                            screen: "systemData"
                            size: 40
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Column {
                            width: growthRow.width - growthTile.width - growthValue.implicitWidth - chevron.implicitWidth - 3 * growthRow.spacing
                            spacing: 3
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                text: L.t("空间增长趋势")
                                font: DS.font(14, Font.Bold)
                                color: DS.colors.textPrimary
                            }
                            Text {
                                objectName: "growthSubtitle"
                                width: parent.width
                                text: ShellText.growthSubtitle(screen.growth)
                                font: DS.font(11.5, Font.Medium)
                                color: DS.colors.textMuted
                                elide: Text.ElideRight
                            }
                        }
                        Text {
                            id: growthValue
                            objectName: "growthValue"
                            text: ShellText.growthValue(screen.growth)
                            font: DS.font(17, Font.Bold)
                            color: ShellText.growthColor(screen.growth)
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            id: chevron
                            text: DS.symbol("chevron.right")
                            font.family: DS.symbolFontFamily
                            font.pixelSize: 13
                            font.weight: Font.Bold
                            color: DS.colors.textMuted
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    TapHandler {
                        onTapped: AppState.open("systemData")
                    }
                }
            }

            // Statistic tiles
            Item {
                width: parent.width
                height: tiles.height + 15
                Row {
                    id: tiles
                    objectName: "statTiles"
                    y: 15
                    width: parent.width
                    spacing: 13
                    readonly property var entries: {
                        const list = [
                            { screen: "large", value: ShellText.countText(AppState.largeFileCount), label: "大文件", ember: false, open: false },
                            { screen: "dup", value: ShellText.countText(AppState.duplicateFileCount), label: "重复项", ember: false, open: false },
                            { screen: "uninstall", value: ShellText.countText(screen.vm ? screen.vm.installedApps : null), label: "已装应用", ember: false, open: false }
                        ];
                        if (screen.caps.supportsSecurityScanning === true)
                            list.push({ screen: "security", value: ShellText.countText(AppState.riskCount), label: "风险项", ember: true, open: true });
                        return list;
                    }
                    Repeater {
                        model: tiles.entries
                        delegate: OverviewStatTile {
                            required property var modelData
                            width: (tiles.width - tiles.spacing * (tiles.entries.length - 1)) / tiles.entries.length
                            screen: modelData.screen
                            value: modelData.value
                            label: modelData.label
                            accent: modelData.ember ? DS.colors.ember : DS.colors.textPrimary
                            onActivated: modelData.open ? AppState.open(modelData.screen) : AppState.go(modelData.screen)
                        }
                    }
                }
            }
        }
    }
}
