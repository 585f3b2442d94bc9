// The main window: frameless, 1040 wide; shown (or kept hidden) by the application delegate.
import QtQuick
import QtQuick.Window
import Harrowlight

Window {
    id: mainWindow
    title: "Harrowlight"
    width: 1040
    minimumWidth: 1040
    maximumWidth: 1040
    height: 708
    visible: false
    color: "#FFFFFF"

    // The platform's quit key: the delegate decides whether it hides or quits.
    Shortcut {
        sequences: [StandardKey.Quit]
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }
}
