// File work of a root process by descriptors: paths are resolved below a held folder without
// following any symbolic link, and files are read only when they are small regular files, so
// nobody can point the helper at something it did not mean to touch or make it hang on a FIFO.
#pragma once

#include "core/PosixIO.h"

#include <QByteArray>

#include <sys/stat.h>

#include <optional>
#include <string>

namespace hl::helper::RootFiles {

using PosixIO::UniqueFd;

// openat2 below `dirFd` with no symbolic link on the way and nothing outside it. `relative`
// has no leading slash; "" opens `dirFd` itself again. -1 with errno set on failure.
int openBeneath(int dirFd, const std::string& relative, int flags, mode_t mode = 0);

// The contents of the regular file `relative` below `dirFd`, of `minBytes` to `maxBytes`
// bytes. The file is looked at before it is opened for reading, so a device or a FIFO is never
// opened. `info` (when given) receives its status.
std::optional<QByteArray> readRegularFile(int dirFd, const std::string& relative, qint64 minBytes,
                                          qint64 maxBytes, struct stat* info = nullptr);

// renameat2 with RENAME_NOREPLACE: never puts anything in place of an existing entry.
int renameNoReplace(int fromDirFd, const std::string& fromName, int toDirFd, const std::string& toName);

// A fresh lower-case UUID text.
std::string freshUuid();

}  // namespace hl::helper::RootFiles
