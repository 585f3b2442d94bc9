// Allocated size of everything below a folder, and emptying a folder.
#pragma once

#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>

namespace hl {
struct TrashFailureCollector;
}

namespace hl::FileSizes {

using CancelCheck = std::function<bool()>;
inline bool neverCancelled() { return false; }

// What a walk leaves out; callers normally pass none, so hidden files and the insides of
// bundles count.
enum EnumerationOption : unsigned {
    SkipsSubdirectoryDescendants = 1u << 0,
    SkipsHiddenFiles = 1u << 1,
};
using EnumerationOptions = unsigned;

// Allocated bytes (st_blocks × 512) of the regular files below `folder`, every hard link
// counted, symbolic links not followed, unreadable items skipped. The check is asked once
// before each item; a cancelled walk answers its partial sum. 0 when `folder` cannot be read.
std::int64_t allocatedSize(const QString& folder, EnumerationOptions options = 0,
                           const CancelCheck& isCancelled = neverCancelled);

// The allocated size of one item without following a final symbolic link: a folder is
// walked, anything else counts its own blocks; 0 when it cannot be read.
std::int64_t itemAllocatedSize(const QString& path);

// Removes every direct child of `folder` except the top-level names in `excludingTopLevel`,
// to the Trash or (with `permanent`) for good. Each child that cannot be removed is recorded
// in `failures`. Answers the bytes that went: removing for good, the allocated bytes of the
// regular files unlinked (as allocatedSize counts them), counted as they go, so what went of a
// child cut short or failed half way counts too; to the Trash, the measure of each child moved.
// The check is asked before each child and, removing for good, before each entry inside one
// (to the Trash, while each child is measured): once it answers true the emptying stops there,
// and nothing is walked again.
std::int64_t cleanContents(const QString& folder, const QSet<QString>& excludingTopLevel,
                           bool permanent, TrashFailureCollector& failures,
                           const CancelCheck& isCancelled = neverCancelled);

}  // namespace hl::FileSizes
