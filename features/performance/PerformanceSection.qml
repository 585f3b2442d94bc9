// A titled card of rows: applications (which open their detail) or sleep locks (which do not),
// or its empty text.
import QtQuick
import Harrowlight

Column {
    id: section
    property string title
    property string symbol
    property var rows: []
    property string emptyText
    property bool sleepRows: false
    signal processPressed(string id)

    spacing: 8

    Row {
        spacing: 6
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: DS.symbol(section.symbol)
            font.family: DS.symbolFontFamily
            font.pixelSize: 16
            color: DS.colors.textPrimary
        }
        Text {
            objectName: "sectionTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: L.t(section.title)
            font: DS.font(14, Font.Bold)
            color: DS.colors.textPrimary
        }
    }

    PerformanceCard {
        width: section.width
        height: list.implicitHeight

        Column {
            id: list
            width: parent.width

            Text {
                objectName: "sectionEmpty"
                visible: section.rows.length === 0
                width: parent.width
                padding: 16
                text: L.t(section.emptyText)
                font: DS.font(12.5, Font.Medium)
                color: DS.colors.textMuted
                wrapMode: Text.Wrap
            }

            Repeater {
                model: section.rows
                delegate: Column {
                    width: list.width
                    required property var modelData
                    required property int index
                    Rectangle {
                        visible: index > 0
                        x: 62
                        width: parent.width - 62
                        height: 1
                        color: DS.colors.border2
                    }
                    Loader {
                        width: parent.width
                        sourceComponent: section.sleepRows ? sleepRow : processRow
                        property var rowData: modelData
                    }
                }
            }
        }
    }

    Component {
        id: processRow
        PerformanceProcessRow {
            process: parent ? parent.rowData : ({})
            onPressed: section.processPressed(process.id)
        }
    }

    Component {
        id: sleepRow
        Item {
            id: item
            objectName: "sleepRow"
            readonly property var entry: parent ? parent.rowData : ({})
            implicitHeight: sleepContent.implicitHeight + 24
            Row {
                id: sleepContent
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                width: item.width - 32
                spacing: 13
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 34
                    height: 34
                    radius: 9
                    color: Qt.rgba(DS.colors.ember.r, DS.colors.ember.g, DS.colors.ember.b, 0.09)
                    Text {
                        anchors.centerIn: parent
                        text: DS.symbol("moon.fill")
                        font.family: DS.symbolFontFamily
                        font.pixelSize: 17
                        color: DS.colors.ember
                    }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: sleepContent.width - 34 - pid.width - 2 * sleepContent.spacing
                    spacing: 3
                    Text {
                        objectName: "sleepName"
                        width: parent.width
                        text: item.entry.name || ""
                        font: DS.font(14, Font.Bold)
                        color: DS.colors.textPrimary
                        wrapMode: Text.Wrap
                    }
                    Text {
                        objectName: "sleepReason"
                        width: parent.width
                        text: item.entry.reason || ""
                        font: DS.font(11.5, Font.Medium)
                        color: DS.colors.textMuted
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
                Text {
                    id: pid
                    objectName: "sleepPid"
                    anchors.verticalCenter: parent.verticalCenter
                    text: item.entry.pidText || ""
                    font: DS.font(10.5, Font.Medium)
                    color: DS.colors.textMuted
                }
            }
        }
    }
}
