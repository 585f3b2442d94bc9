// Whether an outside program found at a path may be started with this user's rights: only
// when nobody but root and this user could have put it there or could change it.
#pragma once

#include <QString>

#include <sys/types.h>

namespace hl::TrustedProgram {

// Empty when the program at `path` (absolute; links are followed, each checked where it lies)
// is a regular file, and it and every folder above it belong to root or to `owner`, none
// writable by group or others; a root-owned sticky folder (/tmp) is allowed, since nobody but
// root can replace root's entries in it. Else why not, in a few words naming the culprit.
QString refusal(const QString& path, uid_t owner);

// refusal() for the running user; a refused program is logged with its path and reason, and
// the caller treats it as absent.
bool mayRun(const QString& path);

}  // namespace hl::TrustedProgram
