// For the few tests that must reach what only a race with another program reaches (a name taken
// between a check and a rename, an item back in its place right after it went, a folder swapped
// between its check and its opening): the test binary that links SyscallHooks.cpp stands in front
// of renameat2, unlinkat and openat, and a test may act just before or after the real call. Unarmed, the calls pass straight through. Link it only into
// binaries of their own: it stands in front of every such call in the process.
#pragma once

#include <functional>

namespace hl::test::SyscallHooks {

using Rename = std::function<void(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath)>;
using Renamed = std::function<void(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath, int result)>;
using Unlinked = std::function<void(int dirFd, const char* path, int flags, int result)>;
using Open = std::function<void(int dirFd, const char* path, int flags)>;

void beforeRename(Rename hook);
void afterRename(Renamed hook);
void afterUnlink(Unlinked hook);
void beforeOpen(Open hook);

// Takes every hook off when it goes.
struct Scope {
    Scope() = default;
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope()
    {
        beforeRename({});
        afterRename({});
        afterUnlink({});
        beforeOpen({});
    }
};

}  // namespace hl::test::SyscallHooks
