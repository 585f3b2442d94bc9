// An application's icon in a square: the desktop's icon of its bundle or its entry's Icon, else
// the "app.fill" symbol.
import QtQuick
import Harrowlight

Item {
    id: icon
    property string path
    property string name
    property real size: 34

    width: size
    height: size
    readonly property string key: path.length > 0 ? path : name

    Text {
        objectName: "appSymbol"
        anchors.centerIn: parent
        visible: icon.key.length === 0 || image.status !== Image.Ready
        text: DS.symbol("app.fill")
        font.family: DS.symbolFontFamily
        font.pixelSize: icon.size * 0.8
        color: DS.colors.textMuted
    }
    Image {
        id: image
        anchors.fill: parent
        visible: icon.key.length > 0
        source: icon.key.length > 0 ? "image://desktopicon/" + encodeURIComponent(icon.key) : ""
        sourceSize: Qt.size(icon.size * 2, icon.size * 2)
        smooth: true
        mipmap: true
        cache: false
    }
}
