/*
 * Finds the application bundle that carries a given bundle identifier, and gives the system data
 * view model an action that opens it. The view model calls that action with an identifier; the
 * installed application folders are then searched one after the other, and the first match goes to
 * AppLaunch. Nothing is kept between calls, so each one sees the folders as they are then.
 */
#include "SystemDataWiring.h"

#include "SystemDataViewModel.h"
#include "core/InstalledApps.h"
#include "core/PropertyList.h"
#include "core/TreeWalker.h"
#include "core/UserPaths.h"
#include "features/uninstall/AppLaunch.h"

#include <QFile>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace hl {

QString applicationWithBundleID(const QString& bundleID, const QStringList& folders)
{
    for (const QString& folder : folders) {
        QList<QByteArray> names;
        TreeWalk::Options options;
        options.threads = 1;
        options.maxDepth = 1;
        options.skipHidden = true;
        const std::string encodedFolder = QFile::encodeName(folder).toStdString();
        const int fd = TreeWalk::openWithoutLinks(encodedFolder, O_PATH | O_DIRECTORY | O_CLOEXEC,
                                                  QFile::encodeName(UserPaths::home()).toStdString());
        // A folder that cannot be opened ends only its own turn; the later folders are still
        // searched.
        if (fd < 0)
            continue;
        TreeWalk::walkAt(fd, ".", encodedFolder, options, [&](const TreeWalk::Entry& entry) {
            // The length test requires something before the suffix: "A.app" passes, a bare ".app"
            // does not.
            if (entry.type == DT_DIR && entry.name.size() > 4 && entry.name.substr(entry.name.size() - 4) == ".app")
                names.append(QByteArray(entry.name.data(), qsizetype(entry.name.size())));
            return TreeWalk::Visit::SkipChildren;
        });
        ::close(fd);
        // Sorting by bytes makes the answer independent of the order the walk reports: with the
        // same identifier in "A.app" and "B.app", "A.app" wins.
        std::sort(names.begin(), names.end());
        for (const QByteArray& name : names) {
            const QString bundle = folder + u'/' + QFile::decodeName(name);
            const auto info = PropertyList::readFile(bundle + QStringLiteral("/Contents/Info.plist"), nullptr, 1 << 20);
            if (info && info->typeId() == QMetaType::QVariantMap
                && info->toMap().value(QStringLiteral("CFBundleIdentifier")).toString() == bundleID)
                return bundle;
        }
    }
    return {};
}

QObject* makeSystemDataViewModel()
{
    SystemDataServices s;
    s.openManagingApp = [](const QString& bundleID) {
        // Failures are not reported: the button simply opens nothing.
        const QString bundle = applicationWithBundleID(bundleID, InstalledApps::folders());
        if (!bundle.isEmpty())
            AppLaunch::open(bundle);
    };
    return new SystemDataViewModel(std::move(s));
}

}  // namespace hl
