// The main window. Its content (sidebar and screens) arrives with the application shell.
import QtQuick
import QtQuick.Window
import Harrowlight

Window {
    id: mainWindow
    title: "Harrowlight"
    width: 1040
    minimumWidth: 1040
    maximumWidth: 1040
    height: 700
    visible: true
    color: "#FFFFFF"
}
