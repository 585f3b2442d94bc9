// A stand-in browser for the quitting tests: a process that runs until it is stopped.
//   --ignore-term        SIGTERM does nothing (a browser that will not quit)
//   --helper=<type>      also starts a helper: itself again with --type=<type>
//   --helper-ignores-term  that helper ignores SIGTERM too
// Any other argument ("--type=renderer") is only there for the process list to show.
#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    bool ignoreTerm = false;
    bool helperIgnoresTerm = false;
    std::string helper;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ignore-term") == 0)
            ignoreTerm = true;
        else if (std::strcmp(argv[i], "--helper-ignores-term") == 0)
            helperIgnoresTerm = true;
        else if (std::strncmp(argv[i], "--helper=", 9) == 0)
            helper = argv[i] + 9;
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
        args.push_back(nullptr);
        ::execv("/proc/self/exe", args.data());
        ::_exit(127);
    }
    while (true)
        ::pause();
}
