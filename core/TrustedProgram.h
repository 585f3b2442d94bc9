// Whether an outside program found at a path may be started with this user's rights: only
// when nobody but root and this user could have put it there or could change it.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

namespace hl::TrustedProgram {

// Empty when the program at `path` (absolute; links are followed, each checked where it lies)
// is a regular file, and it and every folder above it belong to root or to `owner`, none
// writable by group or others; a root-owned sticky folder (/tmp) is allowed, since nobody but
// root can replace root's entries in it. Else why not, in a few words naming the culprit.
QString refusal(const QString& path, uid_t owner);

// The same for a program named in something that starts it later (the login entry, the login
// agent's start of the main program): no folder on the way may be writable by anyone but root and
// `owner`, sticky or not. In /tmp nobody can replace the owner's folder while it exists, but once
// it is gone (cleaned at boot, deleted) anybody can make the same path again before the start.
QString refusalForLater(const QString& path, uid_t owner);

// refusal() for the running user; a refused program is logged with its path and reason, and
// the caller treats it as absent. A program that does not exist is absent without a log line.
bool mayRun(const QString& path);

// A program this user can start at `path`: an existing regular file with execute rights that
// mayRun() allows. Missing or not executable is quietly absent; refused is logged.
bool isRunnable(const QString& path);
// The first of `candidates` that isRunnable(), in their order, so a refused one gives way to
// the next.
std::optional<QString> firstRunnable(const QStringList& candidates);
// `name` in the folders of a PATH-style list, through firstRunnable(); folders that are not
// absolute (the current folder) are never searched.
std::optional<QString> findOnPath(const QString& name, const QString& searchPath);

}  // namespace hl::TrustedProgram
