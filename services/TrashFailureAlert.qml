// The alert a screen shows once when a removal run ends with failures. Bind `failure` to the
// view model's report and clear the report in `onDismissed`.
import QtQuick
import QtQuick.Controls
import Harrowlight

Dialog {
    id: alert

    property var failure
    signal dismissed()

    modal: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: 420

    title: content.permanent ? L.tf("%lld 项未能清理", [String(content.failedCount)])
                             : L.tf("%lld 个文件未能移入废纸篓", [String(content.failedCount)])

    TrashFailureAlertModel {
        id: content
        failure: alert.failure
        // Every report carries a new id, so each one opens its own alert.
        onFailureChanged: active ? alert.open() : alert.close()
    }
    Component.onCompleted: if (content.active) alert.open()

    Label {
        objectName: "trashFailureMessage"
        width: parent ? parent.width : implicitWidth
        wrapMode: Text.Wrap
        text: content.permissionDenied
              ? L.t("Harrowlight 没有修改这些文件所在文件夹的权限。请在「系统设置 > 隐私与安全性 > 完整磁盘访问」中开启 Harrowlight，然后重新启动 App 再试。")
              : content.firstMessage
    }

    footer: DialogButtonBox {
        Button {
            objectName: "trashFailureSettingsButton"
            text: L.t("打开系统设置")
            visible: content.permissionDenied
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            onClicked: content.openSystemSettings()
        }
        Button {
            objectName: "trashFailureOkButton"
            text: L.t("好")
            DialogButtonBox.buttonRole: content.permissionDenied ? DialogButtonBox.RejectRole : DialogButtonBox.AcceptRole
        }
    }

    onClosed: dismissed()
}
