// A short kind label for a file, shown next to large files.
#pragma once

#include <QString>

namespace hl::FileKind {

// From the last extension only, case-insensitive; "文件" when it is not known.
QString label(const QString& path);

}  // namespace hl::FileKind
