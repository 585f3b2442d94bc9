// The footer's clean button: a blue gradient from its top-left to its bottom-right corner with a
// shadow while it can be pressed, a faint fill without one otherwise; an indicator turns beside
// the label while work runs.
import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Harrowlight

Item {
    id: button
    property string label
    property bool enabledLook: false
    property bool spinning: false
    signal clicked()

    implicitWidth: labelRow.implicitWidth + 48
    implicitHeight: labelRow.implicitHeight + 24
    width: implicitWidth
    height: implicitHeight

    Rectangle {
        id: fill
        objectName: "cleanButtonFill"
        anchors.fill: parent
        radius: 11
        color: DS.colors.textFaint
        visible: !button.enabledLook
    }
    DropShadow {
        anchors.fill: gradientFill
        source: gradientFill
        visible: button.enabledLook
        color: Qt.rgba(DS.colors.brand.r, DS.colors.brand.g, DS.colors.brand.b, 0.42)
        radius: 12
        samples: 25
        verticalOffset: 8
        transparentBorder: true
    }
    DiagonalGradient {
        id: gradientFill
        objectName: "cleanButtonGradient"
        anchors.fill: parent
        radius: 11
        visible: button.enabledLook
        startColor: DS.hex("#3b82f6")
        endColor: DS.colors.brand
    }

    Row {
        id: labelRow
        anchors.centerIn: parent
        spacing: 8
        Spinner {
            objectName: "cleanButtonSpinner"
            visible: button.spinning
            running: button.spinning
            color: "white"
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "cleanButtonLabel"
            text: button.label
            font: DS.font(15, Font.Bold)
            color: "white"
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    TapHandler {
        enabled: button.enabledLook
        onTapped: button.clicked()
    }
}
