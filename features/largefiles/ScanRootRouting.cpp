// Scan roots from granted folders.
#include "ScanRootRouting.h"

#include "core/OutermostPaths.h"
#include "core/UserPaths.h"

#include <QDir>

#include <algorithm>

namespace hl::ScanRootRouting {

// Decides by comparing path text which granted folders a file scan may start from. standardized
// brings paths to one spelling, liesIn and isCoveredBy test containment on whole path components,
// and nonManagedRoots and duplicateScanRoots filter with them. These comparisons resolve no links,
// so both sides must already be standardized.
QString standardized(const QString& path)
{
    if (path.isEmpty())
        return path;
    return QDir::cleanPath(path);
}

bool liesIn(const QString& path, const QString& folder)
{
    // "/" joined with "/" would give "//", which no path starts with; the root is above all.
    if (folder == QLatin1String("/"))
        return path.size() > 1 && path.startsWith(u'/');
    // The check for "/" after the prefix keeps siblings apart: "/home/u/Docs2" starts with
    // "/home/u/Docs" but has "2" there. The size test comes first so that at() stays in range.
    return path.size() > folder.size() + 1 && path.startsWith(folder) && path.at(folder.size()) == u'/';
}

bool isCoveredBy(const QString& path, const QString& folder)
{
    return path == folder || liesIn(path, folder);
}

QStringList existingContentFolders(const QString& home)
{
    const UserPaths::ContentFolders folders(home);
    return folders.existing(UserPaths::ContentFolders::allKinds());
}

QStringList nonManagedRoots(const QStringList& folders, const QString& home)
{
    const QString library = standardized(home) + QStringLiteral("/Library");
    const QString applications = QStringLiteral("/Applications");
    QStringList kept;
    for (const QString& folder : folders) {
        const QString path = standardized(folder);
        // The home folder itself passes, since it lies above ~/Library and not in it.
        if (isCoveredBy(path, library) || isCoveredBy(path, applications))
            continue;
        kept << path;
    }
    return kept;
}

QStringList duplicateScanRoots(const QStringList& authorized, const QString& home)
{
    const QString h = standardized(home);
    const QStringList allowed = nonManagedRoots(authorized, h);
    const QStringList content = existingContentFolders(h);
    auto coveredByAny = [](const QString& path, const QStringList& folders) {
        return std::any_of(folders.begin(), folders.end(), [&](const QString& f) { return isCoveredBy(path, f); });
    };
    QStringList coveredContent;
    for (const QString& c : content)
        if (coveredByAny(c, allowed))
            coveredContent << c;
    QStringList others;
    for (const QString& a : allowed) {
        // Granting "/home/u" or "/home" adds no root of its own; it only makes the content folders
        // below it count as covered.
        if (a == h || liesIn(h, a))
            continue;
        if (!coveredContent.isEmpty() && coveredByAny(a, coveredContent))
            continue;
        others << a;
    }
    return OutermostPaths::outermost(coveredContent + others);
}

}  // namespace hl::ScanRootRouting
