// Every drawn control in each of its states, on the content background, for screenshots and
// pixel checks.
import QtQuick
import QtQuick.Window
import Qt5Compat.GraphicalEffects
import Harrowlight

Window {
    id: gallery
    width: 640
    height: 560
    visible: true
    color: DS.colors.content
    title: "controls-gallery"

    property bool sortAscending: false
    property bool demoSwitch: true

    Column {
        x: 20
        y: 20
        spacing: 22

        Row {
            spacing: 18
            Checkbox { objectName: "checkboxUnchecked"; size: 40; cornerRadius: 10 }
            Checkbox { objectName: "checkboxChecked"; size: 40; cornerRadius: 10; checked: true }
            Checkbox { objectName: "checkboxPartial"; size: 40; cornerRadius: 10; partial: true }
            Checkbox { objectName: "checkboxBoth"; size: 40; cornerRadius: 10; checked: true; partial: true }
            Checkbox { objectName: "checkboxDisabled"; size: 40; cornerRadius: 10; disabled: true }
            Checkbox { objectName: "checkboxDisabledChecked"; size: 40; cornerRadius: 10; disabled: true; checked: true }
            Checkbox { objectName: "checkboxSmall"; size: 20; cornerRadius: 5; checked: true; checkedColor: DS.colors.ember }
            Checkbox { objectName: "checkboxSmallPartial"; size: 20; cornerRadius: 5; partial: true }
        }

        Row {
            spacing: 18
            StableSwitch { objectName: "switchOn"; isOn: true; accessibilityLabel: "on" }
            StableSwitch { objectName: "switchOff"; isOn: false; accessibilityLabel: "off" }
            StableSwitch { objectName: "switchOnInert"; isOn: true; isInteractive: false; accessibilityLabel: "inert" }
            StableSwitch { objectName: "switchCompactOn"; isOn: true; compact: true; tint: DS.colors.success }
            StableSwitch { objectName: "switchCompactOff"; compact: true }
            StableSwitch {
                objectName: "switchDemo"
                isOn: gallery.demoSwitch
                action: function() { gallery.demoSwitch = !gallery.demoSwitch }
            }
        }

        Row {
            spacing: 18
            SizeSortButton {
                objectName: "sortButton"
                ascending: gallery.sortAscending
                onAscendingChanged: gallery.sortAscending = ascending
            }
            SizeSortButton { objectName: "sortButtonAscending"; ascending: true }
            SizeSortButton { objectName: "sortButtonDisabled"; disabled: true }
        }

        Row {
            spacing: 18
            LogoMark { objectName: "logo"; size: 64; cornerRatio: 0.25 }
            LogoMark { objectName: "logoSmall"; size: 40; cornerRatio: 0.25 }
            Rectangle {
                width: 64; height: 64; radius: 12
                color: DS.colors.brand
                BrushShine { anchors.centerIn: parent; size: 64; tint: "white"; bristleLine: DS.colors.brand }
            }
            StarGlint { objectName: "star"; width: 34; height: 34; color: DS.colors.scanGradientStart }
            MenuBarGlyph { objectName: "menuBarGlyph"; width: 18; height: 18 }
            MenuBarGlyph { objectName: "menuBarGlyphLarge"; width: 54; height: 54 }
            Checkmark { objectName: "checkmark"; width: 34; height: 34; color: DS.colors.success; lineWidth: 4 }
        }

        Row {
            spacing: 18
            Spinner { objectName: "spinner10"; size: 10 }
            Spinner { objectName: "spinner14"; size: 14 }
            Spinner { objectName: "spinner16" }
            Spinner { objectName: "spinner18"; size: 18 }
            Spinner { objectName: "spinner32"; size: 32 }
            // Laid out by width and height instead of its size.
            Spinner { objectName: "spinnerSized"; width: 24; height: 24 }
            Spinner { objectName: "spinnerStopped"; size: 16; running: false }
            Rectangle {
                width: 44; height: 32; radius: 9
                color: DS.colors.brand
                Spinner { objectName: "spinnerWhite"; anchors.centerIn: parent; size: 16; color: "white" }
            }
        }

        Row {
            spacing: 18
            // A wide button's fill, alone and under a shadow, and one colour throughout.
            DiagonalGradient {
                objectName: "diagonalWide"
                width: 200; height: 40; radius: 11
                startColor: "#ff0000"; endColor: "#0000ff"
            }
            Item {
                width: 120; height: 40
                DropShadow {
                    anchors.fill: shadowed
                    source: shadowed
                    color: "#80000000"; radius: 12; samples: 25; verticalOffset: 8; transparentBorder: true
                }
                DiagonalGradient {
                    id: shadowed
                    objectName: "diagonalShadowed"
                    anchors.fill: parent
                    radius: 11
                    startColor: "#3b82f6"; endColor: DS.colors.brand
                }
            }
            // The shadow turned off, as on a button that cannot be pressed.
            Item {
                width: 120; height: 40
                DropShadow {
                    anchors.fill: plain
                    source: plain
                    visible: false
                    color: "#80000000"; radius: 12; samples: 25; verticalOffset: 8; transparentBorder: true
                }
                DiagonalGradient {
                    id: plain
                    objectName: "diagonalPlain"
                    anchors.fill: parent
                    radius: 11
                    startColor: DS.colors.textFaint; endColor: DS.colors.textFaint
                }
            }
        }
    }
}
