// The help panel of a startup tab: what its items are, whether they need attention, and what
// switching off or cleaning does; shown below the tab's help button.
import QtQuick
import QtQuick.Controls
import Harrowlight

Popup {
    id: panel
    property string tabTitle
    property var vm: null
    property Item anchorItem: null
    // Opens while true; the screen decides (only one tab's panel at a time).
    property bool shown: false
    signal dismissed()

    readonly property var help: vm && tabTitle.length > 0 ? vm.help(tabTitle) : ({ symbol: "", title: "", sections: [] })

    parent: anchorItem
    x: anchorItem ? (anchorItem.width - width) / 2 : 0
    y: anchorItem ? anchorItem.height + 8 : 0
    width: 350
    padding: 16
    margins: 8
    // A click beside the panel closes it and reaches nothing beneath: the modal overlay takes the
    // press and the release, and the panel closes once the click is over (closing on the press
    // would hand the release to whatever lies beneath).
    modal: true
    dim: false
    focus: true
    closePolicy: Popup.CloseOnEscape
    Connections {
        target: panel.opened ? panel.Overlay.overlay : null
        function onReleased() { panel.close() }
    }

    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    onClosed: dismissed()
    onOpened: {
        // The arrow points at the button even when the window's edge moved the panel.
        const centre = anchorItem.mapToItem(background, anchorItem.width / 2, 0);
        arrow.x = Math.max(12, Math.min(width - 24, centre.x - arrow.width / 2));
    }

    background: Rectangle {
        color: DS.colors.content
        radius: 10
        border.width: 1
        border.color: DS.colors.border
        Rectangle {
            id: arrow
            width: 12
            height: 12
            y: -6
            x: (parent.width - width) / 2
            rotation: 45
            color: DS.colors.content
            border.width: 1
            border.color: DS.colors.border
        }
        // Covers the arrow's lower half, so it joins the panel without a line.
        Rectangle {
            x: arrow.x - 2
            y: 1
            width: arrow.width + 4
            height: 8
            color: DS.colors.content
        }
    }

    contentItem: Column {
        objectName: "helpContent"
        spacing: 13

        Row {
            spacing: 8
            Text {
                text: DS.symbol(panel.help.symbol)
                font.family: DS.symbolFontFamily
                font.pixelSize: 15
                color: DS.colors.brand
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "helpTitle"
                text: panel.help.title
                font: DS.font(15, Font.Bold)
                color: DS.colors.textPrimary
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        Repeater {
            model: panel.help.sections
            delegate: Column {
                required property var modelData
                width: panel.availableWidth
                spacing: 6
                Text {
                    objectName: "helpSectionTitle"
                    text: parent.modelData.title
                    font: DS.font(11.5, Font.DemiBold)
                    color: DS.colors.textPrimary
                }
                Repeater {
                    model: parent.modelData.bullets
                    delegate: Row {
                        required property string modelData
                        spacing: 7
                        Text {
                            topPadding: 6
                            text: DS.symbol("circle.fill")
                            font.family: DS.symbolFontFamily
                            font.pixelSize: 4
                            color: DS.colors.textMuted2
                        }
                        Text {
                            objectName: "helpBullet"
                            width: panel.availableWidth - 11
                            text: parent.modelData
                            wrapMode: Text.Wrap
                            font: DS.font(11.5)
                            color: DS.colors.textSecondary
                        }
                    }
                }
            }
        }
    }
}
