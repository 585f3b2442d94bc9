// The scope in which work limited to the user's granted folders runs: which folders there are,
// what they cover, and the bracket that opens their access around the work and closes exactly
// what it opened afterwards, also when the work throws. Whether a feature needs the scope at
// all is the caller's decision (DistributionCapabilities::requiresAuthorizedScanFolders).
#pragma once

#include "AuthorizedScanFolders.h"

#include <QFuture>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace hl::AuthorizedScanScope {

// Every call below but recommendedContentRoots() and contentScanRoots() resolves the stored
// bookmarks anew (with their events); nothing is cached. Any thread.

// The resolved folders, in stored order (canonical paths).
QStringList resolvedRoots();
// `path` (made canonical: "..", links) is a granted folder or lies under one.
bool hasAccessCovering(const QString& path);
// The existing ones of ~/Downloads, ~/Desktop and ~/Documents, in this order.
QStringList recommendedContentRoots();
// Where content is looked for, given granted roots: the recommended folders they cover, else
// the roots themselves without ~/Library and /Applications (and what lies under them).
QStringList contentScanRoots(const QStringList& roots);
// The home folder or a folder above it is granted.
bool hasResolvedHomeScanFolder();
// As above, or a folder inside the home folder is granted.
bool hasUserScanFolder();

// One scope's access: resolves the roots, starts access to each, logs
// "security_scoped_access_started", and on destruction stops exactly the accesses it started.
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // All resolved roots, also those whose access did not start.
    const QStringList& roots() const { return m_roots; }

private:
    QStringList m_roots;
    QList<bool> m_started;
};

// Runs `body(roots)` on the calling thread inside a scope; returns what it returns and lets
// what it throws through unchanged, after the scope has closed.
template <typename Body>
decltype(auto) withResolvedRootsSync(Body&& body)
{
    Session session;
    return std::forward<Body>(body)(session.roots());
}

// The same on a worker of the global pool; an exception that is not a QException reaches the
// future's reader as QUnhandledException.
template <typename Body>
auto withResolvedRoots(Body body)
{
    return QtConcurrent::run([body = std::move(body)]() mutable { return withResolvedRootsSync(body); });
}

}  // namespace hl::AuthorizedScanScope
