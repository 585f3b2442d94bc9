// The system data view model as the program makes it: the managing applications of the photo
// library and the message attachments opened from the installed applications.
#pragma once

#include <QString>
#include <QStringList>

class QObject;

namespace hl {

QObject* makeSystemDataViewModel();

// The ".app" folder with that bundle identifier directly inside one of `folders` (hidden
// entries and unreadable folders passed over), first folder first; empty when there is none.
QString applicationWithBundleID(const QString& bundleID, const QStringList& folders);

}  // namespace hl
