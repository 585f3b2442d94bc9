// Looking for an app's own uninstaller beside it and in its bundle's usual folders.
#include "OfficialUninstaller.h"

#include "AppLaunch.h"
#include "BundleInfo.h"
#include "core/PackageExtensions.h"
#include "core/TreeWalker.h"
#include "junk/DirectoryListing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <sys/stat.h>

namespace hl::OfficialUninstallerDiscovery {
namespace {

// Resource folders below the bundle's nested folders go deep; an uninstaller is never that far.
constexpr int maxNestedDepth = 4;

// Makes the path absolute against the current directory and folds ".", ".." and doubled or
// trailing slashes as text, so "/Applications/Foo.app/" becomes "/Applications/Foo.app". Symbolic
// links are not resolved: two link routes to one bundle stay two paths.
QString standardized(const QString& path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

// Empty parts are skipped, so the leading slash adds nothing: "/Applications/Foo.app" counts 2.
qsizetype componentCount(const QString& path)
{
    return path.split(u'/', Qt::SkipEmptyParts).size();
}

}  // namespace

bool isUninstallerName(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (info.suffix().compare(QLatin1String("app"), Qt::CaseInsensitive) != 0)
        return false;
    // The extension is cut off before the search, and the lower-casing makes "UNINSTALL Foo.app"
    // match. The short "uninstal" also covers "Uninstaller".
    const QString stem = BundleInfo::nameWithoutExtension(fileName).toLower();
    return stem.contains(QLatin1String("uninstal")) || stem.contains(QStringLiteral("卸载"));
}

QStringList nestedUninstallers(const QString& folder)
{
    struct stat st {};
    // A folder that does not exist gives an empty list without starting a walk. lstat looks at the
    // link itself, so a symbolic link counts as present here.
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return {};
    QStringList found;
    TreeWalk::Options options;
    options.threads = 1;
    options.maxDepth = maxNestedDepth;
    options.skipHidden = true;
    options.followRootLink = true;
    TreeWalk::walk(QFile::encodeName(folder).toStdString(), options, [&](const TreeWalk::Entry& entry) {
        const QByteArray raw(entry.name.data(), qsizetype(entry.name.size()));
        const QString name = QFile::decodeName(raw);
        // A name whose bytes do not survive decoding and encoding again is passed over, because
        // the QString path made from it would point to another file or to none.
        if (QFile::encodeName(name) == raw && isUninstallerName(name)) {
            found.append(QFile::decodeName(QByteArray::fromStdString(entry.path())));
            return TreeWalk::Visit::SkipChildren;
        }
        // Tested after the uninstaller name, so a bundle that matches both is recorded rather than
        // skipped.
        if (PackageExtensions::isPackageName(entry.name))
            return TreeWalk::Visit::SkipChildren;
        return TreeWalk::Visit::Continue;
    });
    return found;
}

// Collects candidates beside and inside the app, drops duplicates, sorts them and inspects them in
// that order, stopping at the first one with a valid signature and the app's team.
std::optional<OfficialUninstallerInfo> find(const InstalledAppInfo& app, const AppInspection& targetInspection,
                                            const Inspector& inspect)
{
    // This check also guards the comparison further down: two missing team identifiers would
    // compare equal there, so the target must have a real one first.
    if (targetInspection.signingStatus != AppSigningStatus::Valid || !targetInspection.teamIdentifier
        || targetInspection.teamIdentifier->isEmpty())
        return std::nullopt;
    const QString target = standardized(app.url);
    const QString parent = QFileInfo(target).path();

    QStringList candidates;
    for (const QString& sibling : DirectoryListing::childPaths(parent)) {
        // The app itself is listed among its siblings and may carry an uninstaller's name, so it
        // is left out.
        if (standardized(sibling) != target && isUninstallerName(QFileInfo(sibling).fileName()))
            candidates.append(sibling);
    }
    for (const char* nested : {"Resources", "Library", "Helpers", "SharedSupport", "Applications"})
        candidates += nestedUninstallers(target + QStringLiteral("/Contents/") + QLatin1String(nested));

    QStringList unique;
    QSet<QString> seen;
    for (const QString& candidate : std::as_const(candidates)) {
        const QString path = standardized(candidate);
        if (!seen.contains(path)) {
            seen.insert(path);
            unique.append(path);
        }
    }
    // Beside the app before inside it, shallower first; ties by path so the choice is stable.
    std::sort(unique.begin(), unique.end(), [&](const QString& a, const QString& b) {
        const bool aSibling = QFileInfo(a).path() == parent;
        const bool bSibling = QFileInfo(b).path() == parent;
        if (aSibling != bSibling)
            return aSibling;
        // With both inside the app, "Contents/Helpers/Uninstall.app" (three levels) comes before
        // "Contents/Resources/Tools/Uninstall.app" (four).
        const qsizetype ac = componentCount(a), bc = componentCount(b);
        if (ac != bc)
            return ac < bc;
        return a < b;
    });

    for (const QString& candidate : std::as_const(unique)) {
        const AppInspection inspection = inspect(candidate);
        if (inspection.signingStatus != AppSigningStatus::Valid
            || inspection.teamIdentifier != targetInspection.teamIdentifier)
            continue;
        QString name = BundleInfo::nameWithoutExtension(candidate);
        if (const auto info = BundleInfo::read(candidate)) {
            if (const auto display = BundleInfo::text(*info, "CFBundleDisplayName"))
                name = *display;
        }
        return OfficialUninstallerInfo{candidate, name};
    }
    return std::nullopt;
}

bool launch(const OfficialUninstallerInfo& info, QString* errorMessage)
{
    return AppLaunch::open(info.url, errorMessage);
}

}  // namespace hl::OfficialUninstallerDiscovery
