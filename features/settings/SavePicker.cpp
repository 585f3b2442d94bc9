// The save panel.
#include "SavePicker.h"

#include <QApplication>
#include <QFileDialog>

namespace hl {

SavePicker::Result DialogSavePicker::pick(const Request& request)
{
    // Without a QApplication no widget can be made, so the answer is the unconfirmed default, the
    // same as for a cancel.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return {};
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (!request.startFolder.isEmpty())
        dialog.setDirectory(request.startFolder);
    dialog.selectFile(request.proposedName);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    // value(0) gives an empty path, not an out-of-range read, should the list hold nothing.
    return {true, files.value(0)};
}

}  // namespace hl
