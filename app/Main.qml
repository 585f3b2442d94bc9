// The main window: frameless, 1040 wide; shown (or kept hidden) by the application delegate.
import QtQuick
import QtQuick.Window
import Harrowlight

Window {
    id: mainWindow
    // The updater wrapper, once the program has one; the sidebar reads its settings badge.
    property var updater: null

    title: "Harrowlight"
    width: 1040
    minimumWidth: 1040
    maximumWidth: 1040
    height: 708
    minimumHeight: 708
    maximumHeight: 708
    visible: false
    color: DS.colors.content

    RootView {
        id: rootView
        objectName: "rootView"
        anchors.fill: parent
        window: mainWindow
        updater: mainWindow.updater
    }

    // The platform's quit key: the delegate decides whether it hides or quits.
    Shortcut {
        sequences: [StandardKey.Quit]
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }
}
