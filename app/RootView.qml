// The window's content: title strip, then onboarding or the sidebar beside the current screen.
// Everything below is built anew when the interface language changes; the view models stay.
import QtQuick
import Harrowlight

Item {
    id: root
    property var window: null
    property var updater: null

    // Where each feature's screen lives and which view model of the app state it shows.
    readonly property var featureViews: ({
        "scan": { url: "qrc:/Harrowlight/features/smartscan/SmartScanScreen.qml", vm: "smartScanVM" },
        "large": { url: "qrc:/Harrowlight/features/largefiles/LargeFilesScreen.qml", vm: "largeFilesVM" },
        "dup": { url: "qrc:/Harrowlight/features/largefiles/DuplicatesScreen.qml", vm: "duplicatesVM" },
        "uninstall": { url: "qrc:/Harrowlight/features/uninstall/UninstallerScreen.qml", vm: "uninstallerVM" },
        "security": { url: "qrc:/Harrowlight/features/security/SecurityScreen.qml", vm: "securityVM" },
        "privacy": { url: "qrc:/Harrowlight/features/privacy/PrivacyScreen.qml", vm: "privacyVM" },
        "startup": { url: "qrc:/Harrowlight/features/startup/StartupScreen.qml", vm: "startupVM" },
        "systemData": { url: "qrc:/Harrowlight/features/systemdata/SystemDataScreen.qml", vm: "systemDataVM" },
        "diskMap": { url: "qrc:/Harrowlight/features/diskmap/DiskMapScreen.qml", vm: "diskMapVM" },
        "performance": { url: "qrc:/Harrowlight/features/performance/PerformanceScreen.qml", vm: "performanceVM" },
        "accessDiagnostics": { url: "qrc:/Harrowlight/access/AccessDiagnosticsScreen.qml", vm: "accessDiagnosticsVM" },
        "settings": { url: "qrc:/Harrowlight/features/settings/SettingsScreen.qml", vm: "settingsVM", updater: true }
    })
    readonly property string onboardingUrl: "qrc:/Harrowlight/access/OnboardingView.qml"

    implicitWidth: 1040
    implicitHeight: 48 + 660

    Loader {
        id: tree
        objectName: "viewTree"
        anchors.fill: parent
        // A new language code means a new tree.
        property string languageKey: L.code
        onLanguageKeyChanged: {
            active = false;
            active = true;
        }
        sourceComponent: Component {
            Column {
                spacing: 0

                Titlebar {
                    width: tree.width
                    window: root.window
                }

                Item {
                    width: tree.width
                    height: Math.max(660, tree.height - 48)

                    Loader {
                        anchors.fill: parent
                        active: AppState.showOnboarding
                        Component.onCompleted: if (ShellText.hasView(root.onboardingUrl)) source = root.onboardingUrl
                    }

                    Row {
                        visible: !AppState.showOnboarding
                        anchors.fill: parent
                        spacing: 0

                        Loader {
                            active: !AppState.showOnboarding
                            width: 212
                            height: parent.height
                            sourceComponent: Sidebar {
                                updater: root.updater
                                window: root.window
                            }
                        }

                        Rectangle {
                            width: parent.width - 212
                            height: parent.height
                            color: DS.colors.content
                            clip: true

                            Loader {
                                id: screenLoader
                                objectName: "screenLoader"
                                anchors.fill: parent
                                property string shown: AppState.showOnboarding ? "" : AppState.screen
                                onShownChanged: show()
                                Component.onCompleted: show()

                                function show() {
                                    source = "";
                                    const s = shown;
                                    if (s === "")
                                        return;
                                    if (s === "overview") {
                                        setSource("qrc:/Harrowlight/shell/OverviewScreen.qml", { vm: AppState.overviewVM });
                                    } else if (s === "advanced") {
                                        setSource("qrc:/Harrowlight/shell/AdvancedScreen.qml");
                                    } else if (s === "log") {
                                        setSource("qrc:/Harrowlight/shell/ActivityLogScreen.qml", { vm: ActivityLogViewModel });
                                    } else {
                                        const entry = root.featureViews[s];
                                        if (entry && ShellText.hasView(entry.url)) {
                                            const properties = entry.vm.length > 0 ? { vm: AppState[entry.vm] } : {};
                                            if (entry.updater)
                                                properties.updater = root.updater;
                                            setSource(entry.url, properties);
                                        }
                                        else
                                            setSource("qrc:/Harrowlight/shell/PlaceholderScreen.qml", { screenId: s });
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
