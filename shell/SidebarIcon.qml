// The drawn figure of a screen on a 16 × 16 grid, scaled to `size`.
import QtQuick
import Harrowlight

Canvas {
    id: icon
    property string screen
    property color color
    property color background
    property real size: 16

    width: size
    height: size
    renderStrategy: Canvas.Immediate
    onScreenChanged: requestPaint()
    onColorChanged: requestPaint()
    onBackgroundChanged: requestPaint()
    onSizeChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d");
        ctx.reset();
        const u = width / 16;
        ctx.miterLimit = 10;
        function pen(w, cap, join) {
            ctx.strokeStyle = icon.color;
            ctx.lineWidth = w * u;
            ctx.lineCap = cap || "butt";
            ctx.lineJoin = join || "miter";
        }
        function line(x1, y1, x2, y2) {
            ctx.beginPath(); ctx.moveTo(x1 * u, y1 * u); ctx.lineTo(x2 * u, y2 * u); ctx.stroke();
        }
        function circle(x, y, d) {
            ctx.beginPath(); ctx.ellipse(x * u, y * u, d * u, d * u);
        }
        function rounded(x, y, w, h, r) {
            ctx.beginPath(); ctx.roundedRect(x * u, y * u, w * u, h * u, r * u, r * u);
        }
        function fill(c) { ctx.fillStyle = c || icon.color; ctx.fill(); }
        function poly(points) {
            ctx.beginPath();
            ctx.moveTo(points[0][0] * u, points[0][1] * u);
            for (let i = 1; i < points.length; ++i)
                ctx.lineTo(points[i][0] * u, points[i][1] * u);
        }
        function to(x, y) { ctx.lineTo(x * u, y * u); }
        function curve(c1x, c1y, c2x, c2y, x, y) {
            ctx.bezierCurveTo(c1x * u, c1y * u, c2x * u, c2y * u, x * u, y * u);
        }

        switch (icon.screen) {
        case "overview":
            pen(1.6); circle(2, 2, 12); ctx.stroke();
            circle(6.4, 6.4, 3.2); fill();
            break;
        case "scan":
            pen(1.6, "round"); line(3, 8, 13, 8); line(8, 3, 8, 13);
            break;
        case "large":
            pen(1.6); rounded(3, 3, 10, 10, 2); ctx.stroke();
            break;
        case "dup":
            pen(1.5); rounded(3, 3, 7, 7, 1.5); ctx.stroke();
            rounded(6.5, 6.5, 7, 7, 1.5); fill(icon.background); ctx.stroke();
            break;
        case "uninstall":
            pen(1.5); rounded(4, 5, 8, 8, 1.5); ctx.stroke();
            pen(1.5, "round"); line(3, 5, 13, 5); line(6.5, 3, 9.5, 3);
            break;
        case "advanced":
            for (const p of [[3.4, 3.4], [9.4, 3.4], [3.4, 9.4], [9.4, 9.4]]) { circle(p[0], p[1], 3.2); fill(); }
            break;
        case "security":
            pen(1.4);
            ctx.beginPath(); ctx.moveTo(8 * u, 2.5 * u); to(12.5, 4.1); to(12.5, 7.5);
            curve(12.5, 10.5, 10.5, 12.3, 8, 13.5); curve(5.5, 12.3, 3.5, 10.5, 3.5, 7.5);
            to(3.5, 4.1); ctx.closePath(); ctx.stroke();
            break;
        case "privacy":
            pen(1.4);
            ctx.beginPath(); ctx.moveTo(2.5 * u, 8 * u); curve(5.5, 3.5, 10.5, 3.5, 13.5, 8);
            curve(10.5, 12.5, 5.5, 12.5, 2.5, 8); ctx.stroke();
            circle(6.4, 6.4, 3.2); fill();
            break;
        case "startup":
            pen(1.4, "round");
            ctx.beginPath(); ctx.arc(8 * u, 8.5 * u, 4.5 * u, -60 * Math.PI / 180, 240 * Math.PI / 180, false); ctx.stroke();
            line(8, 2.5, 8, 8);
            break;
        case "systemData":
            pen(1.4); rounded(2.5, 3, 11, 10, 2); ctx.stroke();
            pen(1.2); line(4, 9.5, 12, 9.5);
            circle(10.5, 10.5, 1.5); fill();
            break;
        case "diskMap":
            pen(1.4); rounded(2.5, 2.5, 11, 11, 2); ctx.stroke();
            pen(1.2); line(8.5, 2.5, 8.5, 13.5); line(8.5, 7.5, 13.5, 7.5); line(2.5, 9.5, 8.5, 9.5);
            break;
        case "performance":
            pen(1.4, "round", "round");
            poly([[2, 8], [5, 8], [6.5, 4], [9, 12], [10.5, 8], [14, 8]]); ctx.stroke();
            break;
        case "accessDiagnostics":
            pen(1.35);
            ctx.beginPath(); ctx.moveTo(8 * u, 2.2 * u); to(12.5, 4); to(12, 9.2);
            curve(11.5, 11.3, 9.8, 12.8, 8, 13.5); curve(6.2, 12.8, 4.5, 11.3, 4, 9.2);
            to(3.5, 4); ctx.closePath(); ctx.stroke();
            pen(1.35, "round", "round");
            poly([[5.8, 7.8], [7.4, 9.3], [10.4, 6.2]]); ctx.stroke();
            break;
        case "log":
            pen(1.5, "round"); line(4, 4.5, 12, 4.5); line(4, 8, 12, 8); line(4, 11.5, 9.5, 11.5);
            break;
        case "settings":
            pen(1.5); circle(5.6, 5.6, 4.8); ctx.stroke();
            pen(1.3, "round");
            line(8, 2.2, 8, 3.8); line(8, 12.2, 8, 13.8); line(2.2, 8, 3.8, 8); line(12.2, 8, 13.8, 8);
            line(4, 4, 5.1, 5.1); line(11, 11, 12.1, 12.1); line(12, 4, 10.9, 5.1); line(5, 11, 3.9, 12.1);
            break;
        }
    }
}
