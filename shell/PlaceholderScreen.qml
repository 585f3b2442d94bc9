// A screen whose feature is not part of this build yet: its title in the common frame.
import QtQuick
import Harrowlight

ScreenScaffold {
    property string screenId
    title: AppState.screenTitle(screenId)
}
