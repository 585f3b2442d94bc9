// A stand-in browser for the quitting tests: a process that runs until it is stopped.
//   --ignore-term        SIGTERM does nothing (a browser that will not quit)
//   --helper=<type>      also starts a helper: itself again with --type=<type>
//   --helper-ignores-term  that helper ignores SIGTERM too
//   --ready-fd=<n>       writes "ready" to descriptor n, and closes it, once its signal handling
//                        is in place; its helper does the same on the same descriptor. Until
//                        then a quit request would end it whatever it was told to do.
// Any other argument ("--type=renderer") is only there for the process list to show.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    bool ignoreTerm = false;
    bool helperIgnoresTerm = false;
    int readyFd = -1;
    std::string helper;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ignore-term") == 0)
            ignoreTerm = true;
        else if (std::strcmp(argv[i], "--helper-ignores-term") == 0)
            helperIgnoresTerm = true;
        else if (std::strncmp(argv[i], "--helper=", 9) == 0)
            helper = argv[i] + 9;
        else if (std::strncmp(argv[i], "--ready-fd=", 11) == 0)
            readyFd = std::atoi(argv[i] + 11);
    }
    if (ignoreTerm)
        std::signal(SIGTERM, SIG_IGN);
    if (!helper.empty() && ::fork() == 0) {
        // An ignored signal stays ignored across exec: the helper decides for itself.
        std::signal(SIGTERM, SIG_DFL);
        std::string type = "--type=" + helper;
        std::vector<char*> args{argv[0], type.data()};
        std::string ignore = "--ignore-term";
        if (helperIgnoresTerm)
            args.push_back(ignore.data());
        // The helper inherits the descriptor and tells its own readiness on it.
        std::string ready = "--ready-fd=" + std::to_string(readyFd);
        if (readyFd >= 0)
            args.push_back(ready.data());
        args.push_back(nullptr);
        ::execv("/proc/self/exe", args.data());
        ::_exit(127);
    }
    if (readyFd >= 0) {
        const char line[] = "ready\n";
        [[maybe_unused]] const ssize_t written = ::write(readyFd, line, sizeof line - 1);
        ::close(readyFd);
    }
    while (true)
        ::pause();
}
