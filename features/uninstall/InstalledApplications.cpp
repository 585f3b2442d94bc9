// Listing the application folders one level deep, and measuring items.
#include "InstalledApplications.h"

#include "core/AppInspection.h"
#include "core/FileSizes.h"
#include "core/UserPaths.h"
#include "junk/DirectoryListing.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <sys/stat.h>

namespace hl::AppUninstall {
namespace {

bool hasAppExtension(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("app"), Qt::CaseInsensitive) == 0;
}

QString standardized(const QString& path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

// "Tool.APP" → "Tool"; only the last extension goes.
QString nameWithoutExtension(const QString& path)
{
    const QString file = QFileInfo(path).fileName();
    const qsizetype dot = file.lastIndexOf(u'.');
    return dot > 0 ? file.left(dot) : file;
}

}  // namespace

QStringList fixedRoots(const UninstallEnvironment& environment)
{
    const QString home = environment.homeFolder();
    QStringList roots{environment.systemPath(QStringLiteral("Applications")),
                      environment.systemPath(QStringLiteral("Applications/Utilities")),
                      home + QStringLiteral("/Applications")};
    // The Desktop and the Downloads folders under the names the home's desktop gives them
    // ("桌面", "下载") and the English ones; one kept as a link to the other is listed once.
    const UserPaths::ContentFolders content(home);
    roots += content.existing({UserPaths::ContentKind::desktop, UserPaths::ContentKind::downloads});
    return roots;
}

QList<InstalledAppInfo> installedApps(const QStringList& additionalRoots, const UninstallEnvironment& environment)
{
    QStringList roots = fixedRoots(environment);
    roots += additionalRoots;

    QStringList candidates;
    for (const QString& root : std::as_const(roots)) {
        for (const DirectoryListing::Child& entry : DirectoryListing::children(standardized(root))) {
            if (hasAppExtension(entry.path)) {
                candidates.append(entry.path);
            } else if (entry.isDirectory) {
                // One folder deep (a vendor folder), never further, and never into a bundle.
                for (const QString& child : DirectoryListing::childPaths(entry.path)) {
                    if (hasAppExtension(child))
                        candidates.append(child);
                }
            }
        }
    }

    QList<InstalledAppInfo> apps;
    QSet<QString> taken;
    for (const QString& candidate : std::as_const(candidates)) {
        const QString path = standardized(candidate);
        const auto metadata = AppInspection::bundleMetadata(path);
        if (!metadata)
            continue;
        if (taken.contains(path))
            continue;
        taken.insert(path);
        apps.append({path, nameWithoutExtension(path), metadata->bundleIdentifier});
    }

    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(apps.begin(), apps.end(), [&](const InstalledAppInfo& a, const InstalledAppInfo& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return apps;
}

std::int64_t sizeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return FileSizes::allocatedSize(path, FileSizes::SkipsHiddenFiles);
    return FileSizes::itemAllocatedSize(path);
}

}  // namespace hl::AppUninstall
