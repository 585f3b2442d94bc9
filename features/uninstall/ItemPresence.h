// Whether something is still at a path. Only a definite "no such entry" counts as gone: an item
// the program cannot look at (a folder it may not read, an I/O error) is still there, so nothing
// is offered for deletion or forgotten because of a permission problem.
#pragma once

#include <QString>

namespace hl::ItemPresence {

// lstat fails with ENOENT or ENOTDIR (a path too long for one call is looked up folder by
// folder). A dangling symbolic link is present (the link itself is).
bool isGone(const QString& path);
inline bool isPresent(const QString& path) { return !isGone(path); }

}  // namespace hl::ItemPresence
