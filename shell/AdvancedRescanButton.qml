// Filled button that starts a scan again; muted and inactive while a scan runs, or, in stop
// mode, kept active while scanning as the button that stops the scan.
import QtQuick
import Harrowlight

Rectangle {
    id: button
    property bool scanning: false
    property string title
    property string scanningTitle
    // While scanning: "停止扫描" with a stop symbol, still clickable.
    property bool stopMode: false
    readonly property bool stopping: stopMode && scanning
    // The shared look; a screen whose button is drawn otherwise sets its own.
    property font titleFont: DS.font(13.5, Font.DemiBold)
    property real horizontalPadding: 16
    property real verticalPadding: 8
    signal clicked()

    implicitWidth: label.implicitWidth + 2 * horizontalPadding
    implicitHeight: label.implicitHeight + 2 * verticalPadding
    width: implicitWidth
    height: implicitHeight
    radius: 9
    color: scanning && !stopMode ? DS.colors.textFaint : DS.colors.brand
    enabled: !scanning || stopMode

    Row {
        id: label
        anchors.centerIn: parent
        spacing: 6
        Text {
            text: DS.symbol(button.stopping ? "stop.fill" : button.scanning ? "arrow.triangle.2.circlepath" : "arrow.clockwise")
            font.family: DS.symbolFontFamily
            font.pixelSize: 15
            font.weight: Font.Bold
            color: "white"
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "rescanTitle"
            text: L.t(button.stopping ? "停止扫描" : button.scanning ? button.scanningTitle : button.title)
            font: button.titleFont
            color: "white"
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    TapHandler {
        enabled: !button.scanning || button.stopMode
        onTapped: button.clicked()
    }
}
