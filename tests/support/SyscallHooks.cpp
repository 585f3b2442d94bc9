/*
 * Defines renameat2, unlinkat and openat in the test binary, so calls bound to these symbols land
 * here and are handed on to the next definition, looked up once through dlsym. The four hooks are
 * shared by the whole process under one mutex, while the guard against re-entry is per thread: a
 * call from another thread during a hook still runs hooks.
 */
#include "SyscallHooks.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <mutex>

namespace hl::test::SyscallHooks {
namespace {

std::mutex mutex;
Rename g_beforeRename;
Renamed g_afterRename;
Unlinked g_afterUnlink;
Open g_beforeOpen;
// A hook's own file calls pass straight through.
thread_local bool inHook = false;

// Hooks run from a copy, after the lock is released, so a hook may arm or clear hooks itself
// without deadlocking on the mutex. An empty copy tests false and is skipped.
template <typename T>
T copy(const T& hook)
{
    std::lock_guard lock(mutex);
    return hook;
}

}  // namespace

void beforeRename(Rename hook)
{
    std::lock_guard lock(mutex);
    g_beforeRename = std::move(hook);
}

void afterRename(Renamed hook)
{
    std::lock_guard lock(mutex);
    g_afterRename = std::move(hook);
}

void afterUnlink(Unlinked hook)
{
    std::lock_guard lock(mutex);
    g_afterUnlink = std::move(hook);
}

void beforeOpen(Open hook)
{
    std::lock_guard lock(mutex);
    g_beforeOpen = std::move(hook);
}

}  // namespace hl::test::SyscallHooks

using namespace hl::test::SyscallHooks;

extern "C" int renameat2(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath, unsigned int flags) noexcept
{
    using Real = int (*)(int, const char*, int, const char*, unsigned int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "renameat2"));
    if (inHook)
        return real(oldDirFd, oldPath, newDirFd, newPath, flags);
    if (const Rename before = copy(g_beforeRename)) {
        inHook = true;
        before(oldDirFd, oldPath, newDirFd, newPath);
        inHook = false;
    }
    const int result = real(oldDirFd, oldPath, newDirFd, newPath, flags);
    // Kept because the hook's own calls may overwrite errno, which the caller reads when the
    // result is -1.
    const int error = errno;
    if (const Renamed after = copy(g_afterRename)) {
        inHook = true;
        after(oldDirFd, oldPath, newDirFd, newPath, result);
        inHook = false;
    }
    errno = error;
    return result;
}

extern "C" int unlinkat(int dirFd, const char* path, int flags) noexcept
{
    using Real = int (*)(int, const char*, int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "unlinkat"));
    if (inHook)
        return real(dirFd, path, flags);
    const int result = real(dirFd, path, flags);
    const int error = errno;
    if (const Unlinked after = copy(g_afterUnlink)) {
        inHook = true;
        after(dirFd, path, flags, result);
        inHook = false;
    }
    errno = error;
    return result;
}

extern "C" int openat(int dirFd, const char* path, int flags, ...)
{
    using Real = int (*)(int, const char*, int, ...);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "openat"));
    mode_t mode = 0;
    // A caller passes a mode only with these flags; reading one otherwise is undefined. O_TMPFILE
    // includes the O_DIRECTORY bit, so all its bits are compared: a plain O_DIRECTORY open must
    // not match.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    if (!inHook) {
        if (const Open before = copy(g_beforeOpen)) {
            inHook = true;
            before(dirFd, path, flags);
            inHook = false;
        }
    }
    return real(dirFd, path, flags, mode);
}
