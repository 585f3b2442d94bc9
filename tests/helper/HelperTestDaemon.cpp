// The helper's server for tests: the same program, but its root, expected client, group,
// periods (idle, reading, the patience with the authority) and a user's share of requests come
// from the environment, and
// polkit is the stand-in on the test's private bus. Only the test build has it.
#include "helper/HelperLog.h"
#include "helper/Server.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <thread>

int main()
{
    hl::helper::Log::open(true);
    const auto env = [](const char* name) { return QByteArray(std::getenv(name)); };
    hl::helper::ServerOptions options;
    options.paths.root = QString::fromUtf8(env("HL_HELPER_TEST_ROOT"));
    options.paths.expectedClient = QString::fromUtf8(env("HL_HELPER_TEST_CLIENT"));
    options.paths.allowedGroup = gid_t(env("HL_HELPER_TEST_GID").toUInt());
    options.idlePeriod = std::chrono::milliseconds(env("HL_HELPER_TEST_IDLE_MS").toInt());
    options.readTimeout = std::chrono::milliseconds(env("HL_HELPER_TEST_READ_MS").toInt());
    // How long a request may wait for the authority in all; unset: the helper's own.
    if (const int patience = env("HL_HELPER_TEST_PATIENCE_MS").toInt(); patience > 0)
        options.authorizing.patience = std::chrono::milliseconds(patience);
    // A user's share of requests open; unset: the helper's own.
    if (const int requests = env("HL_HELPER_TEST_REQUESTS_PER_USER").toInt(); requests > 0)
        options.shares.requests = requests;
    // The authority on the test's private bus; none given: an address where no bus listens.
    options.authorityBus = QString::fromUtf8(env("HL_HELPER_TEST_BUS"));
    if (options.authorityBus.isEmpty())
        options.authorityBus = QStringLiteral("unix:path=/nonexistent/harrowlight-test-bus");
    if (const int delay = env("HL_HELPER_TEST_MEASURE_MS").toInt(); delay > 0) {
        const QString users = options.paths.usersDirectory();
        options.measure = [users, delay](uid_t caller) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            const QStringList homes = hl::helper::OtherUserHomes::candidates(users, caller);
            return hl::helper::Service::MeasureResult{hl::helper::OtherUserHomes::allocatedBytes(homes), int(homes.size())};
        };
    }
    // Every descriptor but this many taken before serving, as by walks and connections: the
    // server's own two come next, and then the process has none left to accept with.
    if (const QByteArray spare = env("HL_HELPER_TEST_SPARE_FDS"); !spare.isEmpty()) {
        hl::helper::raiseDescriptorLimit();
        std::vector<int> taken;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;)
            taken.push_back(fd);
        for (int i = 0; i < spare.toInt() && !taken.empty(); ++i) {
            ::close(taken.back());
            taken.pop_back();
        }
    }
    return hl::helper::runHelper(options);
}
