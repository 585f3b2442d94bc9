// HarrowlightOstraPrivilegedHelper: the root helper, started by the service manager on the
// first connection to its socket.
#include "helper/HelperLog.h"
#include "helper/HelperPaths.h"
#include "helper/Server.h"

#include <QFile>

#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    // Each line also goes to standard error for a run by hand; the service unit discards it.
    hl::helper::Log::open(true);
    if (argc == 2 && std::strcmp(argv[1], "--protocol-version") == 0) {
        std::puts("3");
        return 0;
    }
    // Any other argument list counts as none.
    char self[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    hl::helper::ServerOptions options;
    options.paths = hl::helper::HelperPaths::installed(length > 0 ? QFile::decodeName(self) : QString());
    return hl::helper::runHelper(options);
}
