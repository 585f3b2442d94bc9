// An application's icon (or any file's) at `size` points, as the desktop draws it.
import QtQuick
import Harrowlight

Image {
    objectName: "appIcon"
    property string path
    property real size: 38

    width: size
    height: size
    source: path.length > 0 ? "image://appicon/" + encodeURIComponent(path) : ""
    sourceSize: Qt.size(size * 2, size * 2)
    fillMode: Image.Stretch
    smooth: true
    mipmap: true
    cache: false
}
