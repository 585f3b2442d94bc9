// The striped tile of a duplicate group's header: "×" and the number of copies over 45° stripes.
import QtQuick
import Harrowlight

Item {
    id: tile
    property int copies: 0

    width: 44
    height: 44

    Canvas {
        id: canvas
        objectName: "hatchCanvas"
        anchors.fill: parent
        renderStrategy: Canvas.Immediate
        onPaint: {
            const ctx = getContext("2d");
            const w = width, h = height;
            ctx.reset();
            ctx.save();
            ctx.beginPath();
            ctx.roundedRect(0, 0, w, h, 10, 10);
            ctx.clip();
            ctx.fillStyle = "#e2f7f1";
            ctx.fillRect(0, 0, w, h);
            ctx.fillStyle = "#cdeee4";
            // Stripes 5 wide every 10, rising to the right, from x = -h until past the right edge.
            for (let x = -h; x < w; x += 10) {
                ctx.beginPath();
                ctx.moveTo(x, h);
                ctx.lineTo(x + h, 0);
                ctx.lineTo(x + h + 5, 0);
                ctx.lineTo(x + 5, h);
                ctx.closePath();
                ctx.fill();
            }
            ctx.restore();
        }
    }

    Text {
        objectName: "hatchCount"
        anchors.centerIn: parent
        text: "×" + tile.copies
        font: DS.font(14, Font.Bold)
        color: DS.hex("#0f9e82")
    }
}
