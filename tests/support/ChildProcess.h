// A forked child for tests that must run part of themselves as another user or in another
// mount namespace, without touching the test process's own identity.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace hl::test {

// Runs `body` in a forked child and answers its exit status (128 + signal when killed).
inline int inChild(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace hl::test
