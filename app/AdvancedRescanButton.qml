// Filled button that starts a scan again; muted and inactive while a scan runs.
import QtQuick
import Harrowlight

Rectangle {
    id: button
    property bool scanning: false
    property string title
    property string scanningTitle
    signal clicked()

    implicitWidth: label.implicitWidth + 32
    implicitHeight: label.implicitHeight + 16
    width: implicitWidth
    height: implicitHeight
    radius: 9
    color: scanning ? DS.colors.textFaint : DS.colors.brand
    enabled: !scanning

    Row {
        id: label
        anchors.centerIn: parent
        spacing: 6
        Text {
            text: DS.symbol(button.scanning ? "arrow.triangle.2.circlepath" : "arrow.clockwise")
            font.family: DS.symbolFontFamily
            font.pixelSize: 15
            font.weight: Font.Bold
            color: "white"
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "rescanTitle"
            text: L.t(button.scanning ? button.scanningTitle : button.title)
            font: DS.font(13.5, Font.DemiBold)
            color: "white"
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    TapHandler {
        enabled: !button.scanning
        onTapped: button.clicked()
    }
}
