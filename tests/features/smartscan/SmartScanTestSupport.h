// A smart scan view model over a fixture home: the catalog, the clock, the folder flags, the
// activity history and the overview hand-off are the test's own.
#pragma once

#include "features/smartscan/SmartScanViewModel.h"

#include "ScopedLanguage.h"
#include "TestHome.h"
#include "core/ActivityStore.h"
#include "services/LocalizationManager.h"
#include "core/PropertyList.h"
#include "junk/JunkEstimateCoordinator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <ostream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Readable failures: texts as text, not as lists of UTF-16 units.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace hl::test {

// One diagnostic as the record callback received it, kept in order of arrival so that count() and
// last() can search by name.
struct Event {
    DiagnosticLevel level;
    DiagnosticCategory category;
    QString name;
    DiagnosticMetadata metadata;
};

// The path doubles as the id, so a test looks an entry up by the path that folder() returned. An
// empty name falls back to the last path component: "Library/Caches/com.example.a" becomes
// "com.example.a".
inline JunkEntry junkEntry(const QString& path, Safety safety = Safety::Safe,
                           JunkCleanupPolicy policy = JunkCleanupPolicy::Permanent, QStringList quitIDs = {},
                           std::optional<QString> note = std::nullopt, QString name = {}, bool whole = false)
{
    return JunkEntry(path, path, name.isEmpty() ? QFileInfo(path).fileName() : name, safety, policy, whole,
                     std::move(note), std::move(quitIDs), std::nullopt, std::nullopt, false);
}

// The id is also the shown name, which is why a question about group "mixed" quotes 「mixed」. The
// fixed description turns up at the end of a group's risk message.
inline JunkItem junkGroup(const QString& id, JunkCategory category, QList<JunkEntry> entries)
{
    JunkItem item;
    item.id = id;
    item.category = category;
    item.name = id;
    item.desc = QStringLiteral("说明");
    item.entries = std::move(entries);
    return item;
}

// The service callbacks capture `this`, so a harness must stay where it was built. The view model
// is declared last and therefore destroyed first, while the fields its callbacks reach are still
// alive.
class SmartScanHarness {
public:
    // The texts and records are read in Chinese; the language from before comes back at the end.
    ScopedLanguage language{QStringLiteral("zh-Hans")};
    TestHome home;
    // Declared before the store, so the directory outlives the harness's hold on the database in
    // it.
    QTemporaryDir dbDir;
    std::shared_ptr<ActivityStore> activity;
    QList<Event> events;
    QList<std::pair<qint64, QString>> overview;
    // Stands still unless a test moves it, so a scan finishes at exactly the time read here and
    // ages can be set to the second.
    QDateTime clock = QDateTime::currentDateTime();
    DistributionCapabilities caps = DistributionCapabilities::direct();
    bool covered = false;
    bool chooserAnswer = false;
    int chooserCalls = 0;
    QStringList revealed;
    int trashOpened = 0;
    // The catalog is built away from the test's thread, which may swap the builder meanwhile.
    QMutex catalogMutex;
    std::function<QList<JunkItem>()> catalog;
    std::unique_ptr<SmartScanViewModel> vm;

    explicit SmartScanHarness(double quitTimeout = 1.0)
    {
        activity = std::make_shared<ActivityStore>(dbDir.path() + QStringLiteral("/activity.sqlite"));
        SmartScanServices s;
        s.capabilities = [this] { return caps; };
        s.scanScreenShown = [] { return true; };
        s.applyDefaultCleanableBytes = [this](qint64 bytes, const QString& source) { overview.append({bytes, source}); };
        s.activity = [this] { return activity.get(); };
        // A yes also grants the coverage that hasAccessCovering reports, so the scan that follows
        // passes the gate; a no changes nothing but the call count.
        s.chooseRecommendedScanFolders = [this] {
            ++chooserCalls;
            if (chooserAnswer)
                covered = true;
            return chooserAnswer;
        };
        s.hasAccessCovering = [this](const QString&) { return covered; };
        s.buildCatalog = [this](const DistributionCapabilities&, const QStringList&) {
            std::function<QList<JunkItem>()> build;
            {
                // The lock covers just the copy. A builder that waits at a test's gate would
                // otherwise hold the mutex, and the setCatalog() meant to replace it would block.
                QMutexLocker lock(&catalogMutex);
                build = catalog;
            }
            // After setCatalog({}) there is no builder, and the scan gets an empty catalog.
            return build ? build() : QList<JunkItem>{};
        };
        s.now = [this] { return clock; };
        s.record = [this](DiagnosticLevel level, DiagnosticCategory category, const QString& name,
                          const DiagnosticMetadata& metadata) { events.append({level, category, name, metadata}); };
        s.openTrash = [this] { ++trashOpened; };
        s.reveal = [this](const QString& path) { revealed.append(path); };
        // Plain bytes without rounding, so expected texts can be put together from the numbers:
        // 40960 reads "40960 B", while 0 reads "0 KB".
        s.byteText = [](qint64 bytes) { return bytes < 1 ? QStringLiteral("0 KB") : QStringLiteral("%1 B").arg(bytes); };
        // One hour, so the periodic listing of applications does not come round during a test.
        s.runningAppsPollMs = 3'600'000;
        s.quitTimeoutSeconds = quitTimeout;
        vm = std::make_unique<SmartScanViewModel>(std::move(s));
    }

    void setCatalog(std::function<QList<JunkItem>()> build)
    {
        QMutexLocker lock(&catalogMutex);
        catalog = std::move(build);
    }

    // Runs a scan to its end; false means the view model did not come to rest, so callers assert
    // on it.
    bool scan()
    {
        vm->startScan();
        return vm->waitForIdle();
    }

    int count(const QString& name) const
    {
        return int(std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.name == name; }));
    }
    // Searches from the newest event backwards and returns a copy. Counts and events pile up over
    // the harness's life, so a test with two scans sees both.
    std::optional<Event> last(const QString& name) const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->name == name)
                return *it;
        return std::nullopt;
    }

    // A folder entry holding one file of `bytes` bytes; 0 makes an empty folder.
    QString folder(const QString& relative, int bytes)
    {
        const QString path = home.mkdir(relative);
        if (bytes > 0)
            home.write(relative + QStringLiteral("/data.bin"), QByteArray(bytes, 'x'));
        return path;
    }
};

// An application bundle whose program is a copy of sleep(1), started as a real child.
struct FixtureApp {
    // Owns the bundle on disk. A test declares its Children after the fixture, so the programs are
    // stopped before their files go.
    QTemporaryDir dir;
    QString bundle;
    QString executable;
    FixtureApp(const QString& identifier, const QString& name)
    {
        bundle = dir.path() + u'/' + name + QStringLiteral(".app");
        executable = bundle + QStringLiteral("/Contents/MacOS/") + name.toLower();
        QDir().mkpath(QFileInfo(executable).absolutePath());
        QFile::copy(QStringLiteral("/bin/sleep"), executable);
        ::chmod(QFile::encodeName(executable).constData(), 0755);
        const QVariantMap info{{QStringLiteral("CFBundleIdentifier"), identifier}, {QStringLiteral("CFBundleName"), name}};
        QFile plist(bundle + QStringLiteral("/Contents/Info.plist"));
        if (plist.open(QIODevice::WriteOnly))
            plist.write(PropertyList::toXml(info));
    }
    // With `ignoreTerm` the program ignores the polite quit request (kept across exec).
    pid_t start(bool ignoreTerm) const
    {
        // Encoded before the fork: in the child of a threaded process, allocating memory could
        // hang on a lock another thread held.
        const QByteArray path = QFile::encodeName(executable);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (ignoreTerm)
                ::signal(SIGTERM, SIG_IGN);
            // Sleeps 60 seconds at most. If exec fails, _exit(127) ends the child without running
            // the exit handlers copied from the test program.
            const char* argv[] = {path.constData(), "60", nullptr};
            ::execv(path.constData(), const_cast<char* const*>(argv));
            ::_exit(127);
        }
        return pid;
    }
};

// Children a test started; whatever still runs at the end is stopped by its pid and reaped.
struct Children {
    // A test that reaps a child itself must take its pid out of here, or the destructor would
    // signal a number the system may have given away again.
    QList<pid_t> running;
    pid_t add(pid_t pid)
    {
        // A failed fork returns -1, and kill(-1, SIGKILL) would hit every process the user may
        // signal.
        if (pid > 0)
            running.append(pid);
        return pid;
    }
    ~Children()
    {
        for (const pid_t pid : running) {
            ::kill(pid, SIGKILL);
            // SIGKILL cannot be ignored, so this wait ends even for a program started with
            // `ignoreTerm`.
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
};

}  // namespace hl::test
