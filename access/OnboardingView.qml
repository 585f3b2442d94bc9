// The request for Full Disk Access, shown instead of the sidebar and screens while it is
// missing: why, three steps, the settings button, a relaunch once the user went there, and skip.
import QtQuick
import Qt5Compat.GraphicalEffects
import Harrowlight

Rectangle {
    id: view
    objectName: "onboardingView"
    color: DS.colors.content

    OnboardingModel {
        id: model
        // Coming back from the settings: the permission may be in force now.
        onBecameActive: AppState.recheckFullDiskAccess()
    }

    FontMetrics {
        id: explanationMetrics
        font: DS.font(14)
    }

    Flickable {
        anchors.fill: parent
        anchors.margins: 40
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            objectName: "onboardingColumn"
            width: Math.min(520, parent.width)
            // Centred between the two flexible spaces, on whole pixels so lines stay sharp.
            x: Math.round((parent.width - width) / 2)
            y: Math.round(Math.max(0, (parent.height - implicitHeight) / 2))
            spacing: 18

            // Hero
            Item {
                width: 76
                height: 76
                anchors.horizontalCenter: parent.horizontalCenter
                DiagonalGradient {
                    id: heroFill
                    objectName: "onboardingHero"
                    anchors.fill: parent
                    radius: 20
                    startColor: DS.colors.brandGradientStart
                    endColor: DS.colors.brandGradientEnd
                    layer.enabled: true
                    layer.effect: DropShadow {
                        color: Qt.rgba(DS.colors.brand.r, DS.colors.brand.g, DS.colors.brand.b, 0.35)
                        radius: 18
                        samples: 37
                        verticalOffset: 10
                        transparentBorder: true
                    }
                }
                Text {
                    anchors.centerIn: parent
                    text: DS.symbol("lock.shield.fill")
                    font.family: DS.symbolFontFamily
                    font.pixelSize: 39
                    font.weight: Font.Medium
                    color: "white"
                }
            }

            // Heading
            Column {
                width: parent.width
                spacing: 10
                Text {
                    objectName: "onboardingTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(implicitWidth, parent.width)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: L.t("开启「完整磁盘访问」")
                    font: DS.font(23, Font.Bold)
                    color: DS.colors.textPrimary
                }
                Text {
                    objectName: "onboardingExplanation"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(460, parent.width)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    lineHeightMode: Text.FixedHeight
                    lineHeight: explanationMetrics.height + 3
                    text: L.t("Harrowlight 需要完整磁盘访问，才能扫描系统各处的缓存、日志与残留文件，帮你安全地释放空间。授权完全在本机进行，数据不会离开你的电脑。")
                    font: DS.font(14)
                    color: DS.colors.textSecondary2
                }
            }

            // Steps
            Rectangle {
                objectName: "onboardingSteps"
                width: parent.width
                height: steps.implicitHeight + 8
                radius: 12
                color: DS.colors.highlightCardBg
                border.width: 1
                border.color: DS.colors.highlightCardBorder
                clip: true

                Column {
                    id: steps
                    y: 4
                    width: parent.width
                    spacing: 0
                    Repeater {
                        model: [L.t("点击下方按钮，打开「隐私与安全性 › 完整磁盘访问」"),
                                L.t("在列表中找到并打开 Harrowlight 的开关"),
                                L.t("返回本应用，将自动检测授权状态")]
                        delegate: Column {
                            width: steps.width
                            required property int index
                            required property string modelData
                            Rectangle {
                                visible: index > 0
                                x: 16
                                width: parent.width - 32
                                height: 1
                                color: Qt.rgba(DS.colors.highlightCardBorder.r, DS.colors.highlightCardBorder.g,
                                               DS.colors.highlightCardBorder.b, 0.6)
                            }
                            Item {
                                width: parent.width
                                height: stepRow.implicitHeight + 22
                                Row {
                                    id: stepRow
                                    x: 16
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: parent.width - 32
                                    spacing: 12
                                    Rectangle {
                                        width: 22
                                        height: 22
                                        radius: 11
                                        color: DS.colors.brand
                                        anchors.verticalCenter: parent.verticalCenter
                                        Text {
                                            anchors.centerIn: parent
                                            text: index + 1
                                            font: DS.font(13, Font.Bold)
                                            color: "white"
                                        }
                                    }
                                    Text {
                                        objectName: "onboardingStepText"
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: parent.width - 34
                                        wrapMode: Text.Wrap
                                        text: modelData
                                        font: DS.font(13.5, Font.Medium)
                                        color: DS.colors.textSecondary
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // Buttons
            Column {
                width: Math.min(320, parent.width)
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 10

                Item {
                    id: primaryButton
                    objectName: "onboardingPrimaryButton"
                    property string text: primaryLabel.text
                    width: parent.width
                    height: primaryLabel.implicitHeight + 26
                    DiagonalGradient {
                        anchors.fill: parent
                        radius: 12
                        startColor: DS.colors.brandGradientStart
                        endColor: DS.colors.brandGradientEnd
                    }
                    Text {
                        id: primaryLabel
                        anchors.centerIn: parent
                        width: parent.width - 16
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        text: L.t("打开系统设置授权")
                        font: DS.font(15, Font.Bold)
                        color: "white"
                    }
                    TapHandler {
                        onTapped: model.openSystemSettings()
                    }
                }

                Row {
                    objectName: "onboardingSecondaryRow"
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 16
                    Text {
                        objectName: "onboardingRelaunchButton"
                        visible: model.showsRelaunch
                        text: L.t("重新启动应用")
                        font: DS.font(13, Font.DemiBold)
                        color: DS.colors.brand
                        TapHandler {
                            onTapped: model.relaunch()
                        }
                    }
                    Text {
                        objectName: "onboardingSkipButton"
                        text: L.t("稍后再说")
                        font: DS.font(13, Font.DemiBold)
                        color: DS.colors.textMuted
                        TapHandler {
                            onTapped: AppState.skipOnboarding()
                        }
                    }
                }
            }

            Text {
                objectName: "onboardingNote"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, parent.width)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: L.t("授予后，可能需要重新启动 Harrowlight 才能生效。")
                font: DS.font(11.5, Font.Medium)
                color: DS.colors.textMuted2
            }
        }
    }
}
