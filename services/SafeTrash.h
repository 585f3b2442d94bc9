// The one way the program moves user files to the Trash.
#pragma once

#include "TrashFailure.h"

#include <QString>

#include <optional>

namespace hl::SafeTrash {

struct Result {
    std::optional<QString> location;   // where the item now lies
    std::optional<FileError> error;    // the first attempt's error when it was not moved
    bool ok() const { return !error; }
};

// Moves a file, folder or link (never followed) to the Trash of its volume. When that is
// refused for lack of permission, the process is not sandboxed and a "~/.Trash" folder exists
// on the item's volume, the item is moved there under a free name instead; if that fails too,
// or there is no such folder, the first error is answered.
Result trash(const QString& path);

}  // namespace hl::SafeTrash
