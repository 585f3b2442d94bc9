// HarrowlightOstraPrivilegedHelper: the root helper, started by the service manager on the
// first connection to its socket.
#include "helper/HelperLog.h"
#include "helper/HelperPaths.h"
#include "helper/Server.h"
#include "features/diskmap/DiskMapScanner.h"

#include <QFile>

#include <sys/vfs.h>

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
    // Clones as the disk map reads them, on the file systems that make them.
    options.clones = [](int dirFd, std::string_view name, std::uint64_t device)
        -> std::optional<hl::helper::OtherUserHomes::CloneInfo> {
        constexpr long btrfs = 0x9123683E, xfs = 0x58465342;
        struct statfs fs {};
        if (::fstatfs(dirFd, &fs) != 0 || (long(fs.f_type) != btrfs && long(std::uint32_t(fs.f_type)) != xfs))
            return std::nullopt;
        const auto info = hl::diskmap::FileCloneInfo::read(dirFd, std::string(name).c_str(), device);
        if (!info)
            return std::nullopt;
        return hl::helper::OtherUserHomes::CloneInfo{info->cloneID, info->cloneReferenceCount, info->privateSize};
    };
    return hl::helper::runHelper(options);
}
