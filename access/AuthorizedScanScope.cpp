/*
 * Decides what the granted folders allow: whether a path is covered, which folders a content scan
 * should visit and whether the home folder is included. Each question loads the stored grants
 * again and compares canonical paths, so nothing is cached between calls. A Session takes its own
 * snapshot of the roots and holds access to them from construction to destruction.
 */
#include "AuthorizedScanScope.h"

#include "core/DiagnosticLog.h"
#include "core/UserPaths.h"
#include "platform/SecurityBookmark.h"

#include <QFileInfo>

#include <algorithm>

namespace hl::AuthorizedScanScope {

namespace {

using AuthorizedScanFolders::canonicalPath;
using AuthorizedScanFolders::isSameOrUnder;
using AuthorizedScanFolders::isUnder;

// No sandbox stands behind the grant here, so both sides are compared as they really are: a
// link inside a granted folder must not carry the grant to where it points.
QStringList canonicalRoots(const QStringList& roots)
{
    // A root without a canonical form, such as a link loop, is left out, so the results contain no
    // empty paths.
    QStringList result;
    for (const QString& root : roots) {
        const QString canonical = canonicalPath(root);
        if (!canonical.isEmpty())
            result.append(canonical);
    }
    return result;
}

QString canonicalHome()
{
    return canonicalPath(UserPaths::home());
}

}  // namespace

QStringList resolvedRoots()
{
    QStringList roots;
    // Not a plain read: loadFolders() resolves each bookmark and may rewrite stale entries in the
    // stored list.
    for (const AuthorizedScanFolder& folder : AuthorizedScanFolders::loadFolders())
        roots.append(folder.path);
    return roots;
}

bool hasAccessCovering(const QString& path)
{
    // With "/a" granted and "/a/link" pointing to "/b", the path "/a/link/x" becomes "/b/x" and is
    // not covered.
    const QString wanted = canonicalPath(path);
    if (wanted.isEmpty())
        return false;
    const QStringList roots = canonicalRoots(resolvedRoots());
    return std::any_of(roots.begin(), roots.end(), [&](const QString& root) { return isSameOrUnder(wanted, root); });
}

QStringList recommendedContentRoots()
{
    QStringList result;
    const QString home = UserPaths::home();
    for (const char* name : {"Downloads", "Desktop", "Documents"}) {
        const QString path = home + u'/' + QLatin1String(name);
        // Folders that do not exist are left out. The paths are not canonical yet;
        // contentScanRoots() sees to that.
        if (QFileInfo::exists(path))
            result.append(path);
    }
    return result;
}

// Narrows wide grants to the recommended folders: a grant for the whole home folder yields only
// those of the three that exist. Once one of them is covered, other grants are left out of the
// result.
QStringList contentScanRoots(const QStringList& roots)
{
    const QStringList granted = canonicalRoots(roots);
    if (granted.isEmpty())
        return {};
    QStringList covered;
    for (const QString& recommended : recommendedContentRoots()) {
        const QString canonical = canonicalPath(recommended);
        if (canonical.isEmpty())
            continue;
        if (std::any_of(granted.begin(), granted.end(), [&](const QString& root) { return isSameOrUnder(canonical, root); }))
            covered.append(canonical);
    }
    if (!covered.isEmpty())
        return covered;
    // Reached when no recommended folder is covered, as with a grant for a single folder inside
    // Downloads. The granted roots are then used themselves, except those at or inside the two
    // locations here; a root above them stays.
    const QString library = canonicalPath(UserPaths::home() + QStringLiteral("/Library"));
    const QString applications = canonicalPath(QStringLiteral("/Applications"));
    QStringList result;
    for (const QString& root : granted) {
        if (isSameOrUnder(root, library) || isSameOrUnder(root, applications))
            continue;
        result.append(root);
    }
    return result;
}

bool hasResolvedHomeScanFolder()
{
    const QString home = canonicalHome();
    const QStringList roots = canonicalRoots(resolvedRoots());
    // The grant must be the home folder or one above it; its Documents folder alone is not enough.
    return std::any_of(roots.begin(), roots.end(), [&](const QString& root) { return isSameOrUnder(home, root); });
}

bool hasUserScanFolder()
{
    const QString home = canonicalHome();
    const QStringList roots = canonicalRoots(resolvedRoots());
    // Wider than the check above: a grant inside the home folder counts too, while one elsewhere,
    // such as "/data", does not.
    return std::any_of(roots.begin(), roots.end(),
                       [&](const QString& root) { return isSameOrUnder(home, root) || isUnder(root, home); });
}

// Folders granted or removed later do not affect a running session.
Session::Session()
    : m_roots(resolvedRoots())
{
    m_started.reserve(m_roots.size());
    qsizetype started = 0;
    for (const QString& root : m_roots) {
        // A root that cannot be started does not stop the others. m_started gets one entry per
        // root, so both lists share their indexes.
        const bool ok = platform::SecurityBookmark::startAccessing(root);
        m_started.append(ok);
        started += ok ? 1 : 0;
    }
    DiagnosticLog::record(DiagnosticLevel::Debug, DiagnosticCategory::Permission,
                          QStringLiteral("security_scoped_access_started"),
                          {{QStringLiteral("root_count"), QString::number(m_roots.size())},
                           {QStringLiteral("started_count"), QString::number(started)}});
}

Session::~Session()
{
    for (qsizetype i = 0; i < m_roots.size(); ++i) {
        // Only successful starts are undone, which keeps starts and stops in balance.
        if (m_started[i])
            platform::SecurityBookmark::stopAccessing(m_roots[i]);
    }
}

}  // namespace hl::AuthorizedScanScope
