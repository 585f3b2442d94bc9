// The alert a screen shows once when a removal run ends with failures, in the program's alert
// look. Bind `failure` to the view model's report and clear the report in `onDismissed`.
import QtQuick
import QtQuick.Controls
import Harrowlight

ShellAlert {
    id: alert

    property var failure
    signal dismissed()

    width: 420
    title: content.permanent ? L.tf("%lld 项未能清理", [String(content.failedCount)])
                             : L.tf("%lld 个文件未能移入废纸篓", [String(content.failedCount)])
    messageName: "trashFailureMessage"
    // A system message is shown as it came; only the advice is a text of the program.
    message: content.permissionDenied
             ? L.t("Harrowlight 没有修改这些文件所在文件夹的权限。请在「系统设置 > 隐私与安全性 > 完整磁盘访问」中开启 Harrowlight，然后重新启动 App 再试。")
             : content.firstMessage

    // With a refused permission the default answer opens the settings and "好" only closes;
    // otherwise "好" is the one button.
    primaryText: content.permissionDenied ? L.t("打开系统设置") : L.t("好")
    primaryName: content.permissionDenied ? "trashFailureSettingsButton" : "trashFailureOkButton"
    secondaryText: content.permissionDenied ? L.t("好") : ""
    secondaryName: content.permissionDenied ? "trashFailureOkButton" : ""
    onPrimaryClicked: if (content.permissionDenied) content.openSystemSettings()

    TrashFailureAlertModel {
        id: content
        failure: alert.failure
        // Every report carries a new id, so each one opens its own alert.
        onFailureChanged: active ? alert.open() : alert.close()
    }
    Component.onCompleted: if (content.active) alert.open()

    onClosed: dismissed()
}
