// A ring gauge of the tray popover: the share as an arc from the top, clockwise, its percentage
// in the middle and a label below.
import QtQuick
import Harrowlight

Column {
    id: gauge
    property real fraction: 0
    property color color: DS.colors.brand
    property string label
    readonly property real trim: Math.max(0.001, Math.min(1, fraction))

    spacing: 6

    Item {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 56
        height: 56
        Canvas {
            id: ring
            anchors.fill: parent
            antialiasing: true
            property real trim: gauge.trim
            property color arc: gauge.color
            onTrimChanged: requestPaint()
            onArcChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d");
                ctx.reset();
                const r = (width - 6) / 2;
                ctx.lineWidth = 6;
                ctx.lineCap = "butt";
                ctx.strokeStyle = DS.hex("#eef0f3");
                ctx.beginPath();
                ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI);
                ctx.stroke();
                ctx.lineCap = "round";
                ctx.strokeStyle = arc;
                ctx.beginPath();
                ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * trim);
                ctx.stroke();
            }
        }
        Text {
            objectName: "gaugePercent"
            anchors.centerIn: parent
            text: Math.round(Math.max(0, gauge.fraction) * 100) + "%"
            font: DS.font(15, Font.Black)
            color: DS.colors.textPrimary
        }
    }
    Text {
        objectName: "gaugeLabel"
        anchors.horizontalCenter: parent.horizontalCenter
        text: L.t(gauge.label)
        font: DS.font(11.5, Font.DemiBold)
        color: DS.colors.textSecondary
    }
}
