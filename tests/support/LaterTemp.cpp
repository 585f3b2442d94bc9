#include "LaterTemp.h"

#include "TempTree.h"
#include "core/ProductIdentity.h"
#include "core/TrustedProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hl::test {
namespace {

struct Place {
    QString path;
    QString missing;
};

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The threads of this process, from /proc (-1 when it cannot be read).
int threadCount()
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(tasks))
        count += entry->d_name[0] != '.' ? 1 : 0;
    ::closedir(tasks);
    return count;
}

// Why a program made in `folder` could not be named for later, or nothing when it could: the rule
// takes programs only, so a short-lived file of the user's, 0755, stands in for one.
QString refusalBelow(const QString& folder)
{
    QByteArray probe = QFile::encodeName(folder) + "/later-probe-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return QStringLiteral("cannot write in it: %1").arg(errnoText(errno));
    ::fchmod(fd, 0755);
    ::close(fd);
    const QString refusal = TrustedProgram::refusalForLater(QFile::decodeName(probe), ::geteuid());
    ::unlink(probe.constData());
    return refusal;
}

// Root's and closed to others, as the rule wants every folder above a program.
bool rootsAndClosedToOthers(const char* path)
{
    struct stat st {};
    return ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool isEmptyFolder(const QString& path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}

// A folder of root's below /, both closed to others, where a tmpfs of root's passes the rule. An
// empty one is taken first: mounting over it hides nothing from the tests (over /mnt it would hide
// whatever is mounted below it).
QString mountPoint()
{
    if (!rootsAndClosedToOthers("/"))
        return {};
    QStringList passing;
    for (const char* candidate : {"/mnt", "/media", "/srv", "/opt"})
        if (rootsAndClosedToOthers(candidate))
            passing << QString::fromLatin1(candidate);
    for (const QString& path : passing)
        if (isEmptyFolder(path))
            return path;
    return passing.value(0);
}

Place findPlace()
{
    const QString temp = QDir::tempPath();
    const QString tempRefusal = refusalBelow(temp);
    if (tempRefusal.isEmpty())
        return {temp, {}};
    const QString why = QStringLiteral("the temporary folder %1 cannot hold a program named for a later start (%2)").arg(temp, tempRefusal);
    if (::geteuid() != 0)
        return {{}, why + QStringLiteral(", and only root can mount a place of the tests' own: run as root, or with TMPDIR "
                                         "set to a folder of your own outside /tmp")};
    // A namespace entered now would hold for this thread alone.
    if (const int threads = threadCount(); threads != 1)
        return {{}, why + QStringLiteral(", and the process already runs %1 threads: no mount namespace of its own").arg(threads)};
    if (::unshare(CLONE_NEWNS) != 0)
        return {{}, why + QStringLiteral(", and no mount namespace of its own: %1").arg(errnoText(errno))};
    // Nothing mounted from here on reaches the rest of the machine.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return {{}, why + QStringLiteral(", and the mounts could not be made private: %1").arg(errnoText(errno))};
    const QString point = mountPoint();
    if (point.isEmpty())
        return {{}, why + QStringLiteral(", and none of /mnt, /media, /srv, /opt is a folder of root's closed to others")};
    if (::mount("harrowlight-tests", QFile::encodeName(point).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
        return {{}, why + QStringLiteral(", and no tmpfs could be mounted on %1: %2").arg(point, errnoText(errno))};
    if (const QString refusal = refusalBelow(point); !refusal.isEmpty())
        return {{}, why + QStringLiteral(", and the tmpfs mounted on %1 does not pass either (%2)").arg(point, refusal)};
    return {point, {}};
}

const Place& place()
{
    static const Place found = findPlace();
    return found;
}

}  // namespace

QString laterPlace() { return place().path; }

QString laterPlaceMissing() { return place().missing; }

namespace detail {
bool prepareLaterPlace() { return !place().path.isEmpty(); }
}  // namespace detail

LaterDir::LaterDir(const QString& name)
{
    if (laterPlace().isEmpty())
        return;
    m_dir = std::make_unique<QTemporaryDir>(laterPlace() + u'/' + name + QStringLiteral("-XXXXXX"));
    m_dir->setAutoRemove(false);
}

LaterDir::~LaterDir()
{
    if (isValid())
        removeTree(m_dir->path());
}

LaterBundle::LaterBundle()
{
    const QString build = QStringLiteral(HL_TEST_BUNDLE_CONTENTS);
    const QString agentName = QString::fromLatin1(ProductIdentity::agentExecutableName);
    if (TrustedProgram::refusalForLater(build + QStringLiteral("/MacOS/") + agentName, ::geteuid()).isEmpty()) {
        m_contents = build;
        return;
    }
    m_dir = std::make_unique<LaterDir>(QStringLiteral("bundle"));
    if (!m_dir->isValid())
        return;
    const QString contents = m_dir->filePath(QStringLiteral("Harrowlight.app/Contents"));
    if (!QDir().mkpath(contents + QStringLiteral("/MacOS")))
        return;
    // Only the agent is named for later: a copy. The rest (the main program, the resources) is
    // read or started now, from where the build left it.
    const auto link = [](const QString& from, const QString& to) {
        return ::symlink(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    };
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QString& name : QDir(build).entryList(all))
        if (name != QLatin1String("MacOS") && !link(build + u'/' + name, contents + u'/' + name))
            return;
    for (const QString& name : QDir(build + QStringLiteral("/MacOS")).entryList(all)) {
        const QString from = build + QStringLiteral("/MacOS/") + name;
        const QString to = contents + QStringLiteral("/MacOS/") + name;
        if (name == agentName) {
            if (!QFile::copy(from, to) || ::chmod(QFile::encodeName(to).constData(), 0755) != 0)
                return;
        } else if (!link(from, to)) {
            return;
        }
    }
    if (TrustedProgram::refusalForLater(contents + QStringLiteral("/MacOS/") + agentName, ::geteuid()).isEmpty())
        m_contents = contents;
}

LaterBundle::~LaterBundle() = default;

}  // namespace hl::test
