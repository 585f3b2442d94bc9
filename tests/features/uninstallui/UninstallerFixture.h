// A stand-in engine for the uninstaller's view model: applications, their files and bundle
// facts held by the test, removals that report what the test says, detail runs the test can
// hold and release one by one, and every event, record and opening kept for inspection.
#pragma once

#include "features/uninstall/UninstallerScreenModel.h"
#include "features/uninstall/UninstallerViewModel.h"
#include "features/uninstall/ResidualMonitor.h"
#include "services/LocalizationManager.h"

#include "ScopedLanguage.h"
#include "GateDeadline.h"

#include <QDir>
#include <QSemaphore>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace hl::test {

// One call of the record service, or the entry that openHelperSettings adds by itself. Entries
// stay in the order of the calls, which is what lets last() search from the back.
struct RecordedUninstallEvent {
    DiagnosticLevel level;
    DiagnosticCategory category;
    QString name;
    DiagnosticMetadata metadata;
};

struct RecordedActivity {
    ActivityType type;
    QString title;
    QString detail;
    QString status;
    QStringList paths;
};

// The arguments of one removal, kept as they were handed over, so a test can check which files
// were left out as well as which were removed.
struct RemoveCall {
    QList<AssociatedFile> files;
    AppRemovalStrategy strategy;
    bool useScope;
};

// The name is the file name up to its last dot, so "/Applications/Tool.app" gives "Tool". An empty
// bundle ID becomes nullopt, which keeps "has no ID" apart from "has an empty one".
inline InstalledAppInfo appAt(const QString& path, const QString& bundleID = {})
{
    const QString name = QFileInfo(path).completeBaseName();
    return {path, name, bundleID.isEmpty() ? std::nullopt : std::optional<QString>(bundleID)};
}

// The disposition decides more than its own field. With keep the attribution becomes shared,
// otherwise exactBundleID; with askForUserData the risk becomes userData and the `risk` argument
// is ignored.
inline AssociatedFile fileOf(const QString& path, const QString& kind, std::int64_t bytes,
                             ResidualRemovalDisposition disposition,
                             ResidualDataRisk risk = ResidualDataRisk::recreatable)
{
    AssociatedFile f;
    f.url = path;
    f.kind = kind;
    f.sizeBytes = bytes;
    f.attribution = disposition == ResidualRemovalDisposition::keep ? ResidualAttribution::shared
                                                                     : ResidualAttribution::exactBundleID;
    f.dataRisk = disposition == ResidualRemovalDisposition::askForUserData ? ResidualDataRisk::userData : risk;
    f.disposition = disposition;
    return f;
}

// Built through fileOf, which would leave the attribution at exactBundleID, so it is replaced
// afterwards.
inline AssociatedFile bundleOf(const InstalledAppInfo& app, std::int64_t bytes = 1000)
{
    AssociatedFile f = fileOf(app.url, QStringLiteral("应用本体"), bytes, ResidualRemovalDisposition::automatic,
                              ResidualDataRisk::appBundle);
    f.attribution = ResidualAttribution::appBundle;
    return f;
}

// The services handed out capture `this`, so the engine must outlive the view model and its
// running workers. What a run reads from the public fields should be set before that run starts;
// the lists behind the setters can be changed at any time, since m_mutex guards them.
class FakeUninstallEngine {
public:
    // The texts are read in Chinese; the language from before comes back at the end.
    ScopedLanguage language{QStringLiteral("zh-Hans")};

    // ---- what the test sets ----
    DistributionCapabilities caps = DistributionCapabilities::direct();
    // Time stands still: the now service returns this same value until a test assigns another.
    QDateTime clock = QDateTime(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC);
    // Returned by each removal as it stands, not worked out from the files. With failed = 2 the
    // handed paths still vanish unless removeDeletesBundles is turned off too.
    AppUninstallResult removeResult;
    bool removeDeletesBundles = true;  // a removal makes the handed bundles vanish
    std::optional<OfficialUninstallerInfo> official;
    std::optional<VendorOfficialRemovalInfo> vendor;
    // Shared by both launch services. Empty means the launch worked; the launch is counted either
    // way.
    std::optional<UninstallerLaunchFailure> launchFailure;
    bool folderGranted = true;
    bool runAfterAtOnce = false;  // "after" runs its action at once instead of keeping it

    // Replaces the list but only adds to the present paths. An application dropped from the list
    // still exists on the pretended disk until setPresent(url, false) is called.
    void setApps(const QList<InstalledAppInfo>& apps)
    {
        std::lock_guard lock(m_mutex);
        m_apps = apps;
        for (const InstalledAppInfo& app : apps)
            m_present.insert(QDir::cleanPath(app.url));
    }
    void setFiles(const QString& url, const QList<AssociatedFile>& files)
    {
        std::lock_guard lock(m_mutex);
        m_files[QDir::cleanPath(url)] = files;
    }
    void setInspection(const QString& url, const AppInspection& inspection)
    {
        std::lock_guard lock(m_mutex);
        m_inspections[QDir::cleanPath(url)] = inspection;
    }
    void setPresent(const QString& path, bool present)
    {
        std::lock_guard lock(m_mutex);
        if (present)
            m_present.insert(QDir::cleanPath(path));
        else
            m_present.erase(QDir::cleanPath(path));
    }
    bool present(const QString& path)
    {
        std::lock_guard lock(m_mutex);
        return m_present.count(QDir::cleanPath(path)) > 0;
    }

    // Detail runs wait, each for its own release, from now on.
    void holdDetails() { m_hold = true; }
    // Lets the `n`th detail run (0-based, counted since the start) go on.
    void releaseDetail(int n)
    {
        // The gate is made here when the run has not reached it yet, and the permit stays in it,
        // so a release ahead of the run is not lost.
        semaphore(n)->release();
    }
    // Runs are numbered from 0, so this count is also the number of the next run: read it before
    // starting a reload to know which run to release.
    int detailRuns() const { return m_detailRuns; }
    // Lets the `n`th detail run go on once it has started.
    bool releaseDetailWhenStarted(int n)
    {
        // The count goes up before the run waits at its gate, so "started" is visible while it is
        // held. The release below happens even after a timeout, so a late run does not hang.
        const bool started = QTest::qWaitFor([&] { return m_detailRuns > n; }, 5000);
        releaseDetail(n);
        return started;
    }
    // Nothing waits any more (before a view model is destroyed, which waits for its runs).
    void releaseAll()
    {
        // The flags fall before the permits are given, so runs that start later skip the gates.
        // The large number of permits also covers list runs and removals that saw the flag raised
        // but have not reached the gate.
        m_hold = false;
        m_holdList = false;
        m_listGate.release(1000);
        releaseRemovals();
        std::lock_guard lock(m_gateMutex);
        for (auto& [n, gate] : m_gates)
            gate->release(1000);
    }

    // Removals wait until released.
    void holdRemovals() { m_holdRemoval = true; }
    void releaseRemovals()
    {
        m_holdRemoval = false;
        m_removalGate.release(1000);
    }

    // The list run waits until released.
    void holdList()
    {
        // Takes out the permits an earlier releaseList left behind; otherwise the next list run
        // would pass straight through.
        m_listGate.tryAcquire(m_listGate.available());
        m_holdList = true;
    }
    void releaseList()
    {
        m_holdList = false;
        m_listGate.release(1000);
    }

    // ---- what the test reads ----
    std::vector<RecordedUninstallEvent> events;
    std::vector<RecordedActivity> activities;
    std::vector<RemoveCall> removeCalls;
    std::vector<std::pair<QList<InstalledAppInfo>, ResidualCleanupScope>> observed;
    std::vector<std::pair<InstalledAppInfo, QList<AssociatedFile>>> retained;
    std::vector<UninstallResidualCandidate> reconciled;
    QList<UninstallResidualCandidate> candidates;
    QStringList revealed;
    QList<QUrl> openedUrls;
    int settingsOpenings = 0;
    int folderChooserShown = 0;
    int libraryChooserShown = 0;
    int launches = 0;
    // The delay in milliseconds and the action, in the order they were asked for. Nothing runs
    // them but the test, by calling `second`.
    std::vector<std::pair<int, std::function<void()>>> delayed;
    // Raised before the gate, so a held run already counts as started.
    std::atomic<int> listRuns{0};
    std::atomic<int> removalsStarted{0};

    int count(const QString& name) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.name == name ? 1 : 0;
        return n;
    }
    // Null when no such event was recorded. The pointer leads into the vector, so the next
    // recorded event may invalidate it.
    const RecordedUninstallEvent* last(const QString& name) const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->name == name)
                return &*it;
        return nullptr;
    }

    UninstallerServices services()
    {
        UninstallerServices s;
        s.capabilities = [this] { return caps; };
        s.installedApps = [this](const QStringList&) {
            ++listRuns;
            if (m_holdList)
                test::passGate(m_listGate);
            std::lock_guard lock(m_mutex);
            return m_apps;
        };
        // Calls the body before returning, with no folders; the list service above ignores its
        // roots anyway.
        s.withAuthorizedRoots = [](const std::function<void(const QStringList&)>& body) { body({}); };
        // The [] lookup adds an empty entry for an unknown path, giving a count of 0. It writes to
        // the map even when only reading is meant, so it needs the lock.
        s.associatedCount = [this](const InstalledAppInfo& app, ResidualCleanupScope, const QList<InstalledAppInfo>&) {
            std::lock_guard lock(m_mutex);
            return int(m_files[QDir::cleanPath(app.url)].size());
        };
        s.associatedFiles = [this](const InstalledAppInfo& app, ResidualCleanupScope, const QList<InstalledAppInfo>&) {
            // The number is taken before the wait and is unique to the run, which ties run n to
            // gate n even when several runs overlap.
            const int n = m_detailRuns++;
            if (m_hold)
                test::passGate(*semaphore(n));
            // Locked only after the gate: a held run that kept the mutex would block the setters.
            // The files are therefore those in force at the release, not at the start.
            std::lock_guard lock(m_mutex);
            return m_files[QDir::cleanPath(app.url)];
        };
        s.sizeOf = [](const QString&) { return std::int64_t(4096); };
        s.inspect = [this](const QString& path) -> std::optional<AppInspection> {
            std::lock_guard lock(m_mutex);
            const auto it = m_inspections.find(QDir::cleanPath(path));
            if (it != m_inspections.end())
                return it->second;
            // A path without a set inspection still gets one, holding nothing but its URL, so
            // tests that do not care about bundle facts need not provide any.
            AppInspection inspection;
            inspection.bundleURL = path;
            return inspection;
        };
        s.officialUninstaller = [this](const InstalledAppInfo&, const AppInspection&) {
            std::lock_guard lock(m_mutex);
            return official;
        };
        s.vendorRemoval = [this](const InstalledAppInfo&, const AppInspection&) {
            std::lock_guard lock(m_mutex);
            return vendor;
        };
        s.remove = [this](const QList<AssociatedFile>& files, AppRemovalStrategy strategy, bool useScope) {
            ++removalsStarted;
            if (m_holdRemoval)
                test::passGate(m_removalGate);
            // As with the details, the lock comes after the gate, so the test can still use the
            // setters while a removal is held.
            std::lock_guard lock(m_mutex);
            removeCalls.push_back({files, strategy, useScope});
            // Only the pretended disk changes. m_apps keeps the application, so a later list run
            // returns it again unless the test calls setApps.
            if (removeDeletesBundles)
                for (const AssociatedFile& f : files)
                    m_present.erase(QDir::cleanPath(f.url));
            return removeResult;
        };
        s.exists = [this](const QString& path) { return present(path); };
        s.hasAccessCovering = [](const QString&) { return false; };
        s.chooseFolderCoveringApp = [this](const QString&) {
            ++folderChooserShown;
            return folderGranted;
        };
        s.chooseUserLibraryFolder = [this] {
            ++libraryChooserShown;
            return false;
        };
        s.launchOfficialUninstaller = [this](const OfficialUninstallerInfo&) {
            ++launches;
            return launchFailure;
        };
        s.launchVendorRemoval = [this](const VendorOfficialRemovalInfo&) {
            ++launches;
            return launchFailure;
        };
        s.bundleIdentifier = [](const QString&) { return std::optional<QString>(QStringLiteral("com.vendor.uninstaller")); };
        s.reveal = [this](const QString& path) { revealed << path; };
        s.openHelperSettings = [this] {
            ++settingsOpenings;
            events.push_back({DiagnosticLevel::Info, DiagnosticCategory::Permission,
                              QStringLiteral("privileged_helper_settings_opened"), {}});
        };
        s.openUrl = [this](const QUrl& url) {
            openedUrls << url;
            return true;
        };
        s.addActivity = [this](ActivityType type, const QString& title, const QString& detail, const QString& status,
                               const QStringList& paths) {
            // Written by the removal's worker.
            std::lock_guard lock(m_mutex);
            activities.push_back({type, title, detail, status, paths});
        };
        s.record = [this](DiagnosticLevel level, DiagnosticCategory category, const QString& name,
                          const DiagnosticMetadata& metadata) { events.push_back({level, category, name, metadata}); };
        s.now = [this] { return clock; };
        s.after = [this](int ms, std::function<void()> action) {
            // At once means inside this call, before the caller goes on; otherwise the action
            // waits in `delayed`.
            if (runAfterAtOnce)
                action();
            else
                delayed.emplace_back(ms, std::move(action));
        };
        s.monitor.candidates = [this] { return candidates; };
        s.monitor.observe = [this](const QList<InstalledAppInfo>& apps, ResidualCleanupScope scope, bool) {
            observed.emplace_back(apps, scope);
        };
        s.monitor.retainUserData = [this](const InstalledAppInfo& app, const QList<AssociatedFile>& files) {
            retained.emplace_back(app, files);
        };
        s.monitor.reconcileAfterCleanup = [this](const UninstallResidualCandidate& c) { reconciled.push_back(c); };
        s.monitor.isStillSafeToOffer = &UninstallResidualMonitor::isStillSafeToOffer;
        return s;
    }

private:
    // Whoever comes first, the run or the release, makes the gate. The shared pointer is returned
    // so that the wait happens without m_gateMutex, which a release needs.
    std::shared_ptr<QSemaphore> semaphore(int n)
    {
        std::lock_guard lock(m_gateMutex);
        auto& s = m_gates[n];
        if (!s)
            s = std::make_shared<QSemaphore>(0);
        return s;
    }

    // Guards the lists, files, inspections, present paths and what the removal's worker writes.
    // The gates have a mutex of their own.
    std::mutex m_mutex;
    std::mutex m_gateMutex;
    QList<InstalledAppInfo> m_apps;
    std::map<QString, QList<AssociatedFile>> m_files;
    std::map<QString, AppInspection> m_inspections;
    std::set<QString> m_present;
    std::map<int, std::shared_ptr<QSemaphore>> m_gates;
    std::atomic<bool> m_hold{false};
    std::atomic<bool> m_holdList{false};
    std::atomic<int> m_detailRuns{0};
    QSemaphore m_listGate{0};
    std::atomic<bool> m_holdRemoval{false};
    QSemaphore m_removalGate{0};
};

// Waits until the view model has published a list and the selected detail (when any).
inline bool settled(const UninstallerViewModel& vm, int ms = 5000)
{
    // The wait keeps the event loop turning, which lets queued results arrive. Call it after the
    // action that starts the loading: with both flags still down it returns true immediately.
    return QTest::qWaitFor([&] { return !vm.loadingList() && !vm.loadingDetail(); }, ms);
}

}  // namespace hl::test
