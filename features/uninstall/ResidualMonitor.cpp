// Remembered apps, offers after an app vanished, kept user data, and their stored forms.
#include "ResidualMonitor.h"

#include "BundleInfo.h"
#include "ItemPresence.h"
#include "LeftoverDiscovery.h"
#include "access/AuthorizedScanScope.h"
#include "core/Bundle.h"
#include "core/DiagnosticLog.h"
#include "core/UserPaths.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFutureWatcher>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace hl {
namespace {

// Paths here are compared as plain strings, so both sides need this one form. The cleaning works
// on the text alone and resolves no links: "/Applications/./Foo.app/" becomes
// "/Applications/Foo.app".
QString standardized(const QString& path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

// Either match is enough: the same identifier, or the same name key when an identifier is missing
// or differs. The path plays no part, so an app that came back in another folder counts as
// present.
bool isPresentAgain(const UninstallResidualCandidate& candidate, const QList<InstalledAppInfo>& currentApps)
{
    const QString key = appNameKey(candidate.app.name);
    return std::any_of(currentApps.begin(), currentApps.end(), [&](const InstalledAppInfo& app) {
        return (candidate.app.bundleID && app.bundleID && *candidate.app.bundleID == *app.bundleID)
            || appNameKey(app.name) == key;
    });
}

// The files that are still there; a file the program cannot look at counts as there.
QList<AssociatedFile> presentFiles(const QList<AssociatedFile>& files)
{
    QList<AssociatedFile> kept;
    for (const AssociatedFile& file : files) {
        if (ItemPresence::isPresent(file.url))
            kept.append(file);
    }
    return kept;
}

// Later offers replace earlier ones for the same app path; the largest total comes first.
QList<UninstallResidualCandidate> merge(const QList<UninstallResidualCandidate>& offers)
{
    // `index` maps an app path to its position in `merged`, so a later offer overwrites the
    // earlier one in place. Offers A with 10 bytes, B with 30 and A with 20 give A 20, B 30 and,
    // after the sort, B 30, A 20.
    QList<UninstallResidualCandidate> merged;
    QHash<QString, qsizetype> index;
    for (const UninstallResidualCandidate& offer : offers) {
        const auto found = index.constFind(offer.app.url);
        if (found != index.constEnd()) {
            merged[*found] = offer;
        } else {
            index.insert(offer.app.url, merged.size());
            merged.append(offer);
        }
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const UninstallResidualCandidate& a, const UninstallResidualCandidate& b) {
                         // The comparison must stay strict, as the sort requires; offers of equal
                         // size then keep the order they were merged in.
                         return a.totalBytes() > b.totalBytes();
                     });
    return merged;
}

// Drops whatever is offered for the path, of either origin. The comparison is exact, so `appPath`
// has to be spelled as the offer stores it.
QList<UninstallResidualCandidate> withoutApp(const QList<UninstallResidualCandidate>& offers, const QString& appPath)
{
    QList<UninstallResidualCandidate> rest;
    for (const UninstallResidualCandidate& offer : offers) {
        if (offer.app.url != appPath)
            rest.append(offer);
    }
    return rest;
}

}  // namespace

UninstallResidualMonitor::UninstallResidualMonitor(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    defaults().remove(QLatin1String(ResidualMonitorStore::obsoleteSnapshotKey));
    // Assigned directly, since nobody can be connected to the signal during construction. Offers
    // of external uninstalls are not among these: they are held in memory and not stored.
    m_candidates = loadRetainedCandidates();

    const QList<platform::RunningApplication> running =
        m_options.runningApplications ? m_options.runningApplications() : platform::RunningApplications::list();
    // What already runs counts as seen and is captured right below, so the first poll reacts just
    // to processes started since. The start time belongs to the identity because the system reuses
    // process numbers.
    for (const platform::RunningApplication& app : running)
        m_seenProcesses.insert({qint64(app.pid), app.startTime});
    captureFrom(running);

    // An interval of zero or less turns polling off; launches are then noticed when someone calls
    // captureRunningApplications().
    if (m_options.launchPollMilliseconds > 0) {
        connect(&m_launchTimer, &QTimer::timeout, this, &UninstallResidualMonitor::pollLaunches);
        m_launchTimer.start(m_options.launchPollMilliseconds);
    }
}

UninstallResidualMonitor::~UninstallResidualMonitor() = default;

// Created on first use and deliberately not deleted, so no destructor runs while the program shuts
// down. The monitor and its timer belong to the thread that calls this first, which therefore
// needs an event loop.
UninstallResidualMonitor& UninstallResidualMonitor::shared()
{
    static UninstallResidualMonitor* instance = new UninstallResidualMonitor(Options{});
    return *instance;
}

platform::UserDefaults& UninstallResidualMonitor::defaults() const
{
    return m_options.defaults ? *m_options.defaults : platform::UserDefaults::standard();
}

QDateTime UninstallResidualMonitor::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

QList<ResidualSnapshot> UninstallResidualMonitor::loadSnapshots() const
{
    return ResidualMonitorStore::snapshotsFromStored(defaults().value(QLatin1String(ResidualMonitorStore::snapshotKey)));
}

void UninstallResidualMonitor::saveSnapshots(const QList<ResidualSnapshot>& snapshots)
{
    defaults().setValue(QLatin1String(ResidualMonitorStore::snapshotKey),
                        ResidualMonitorStore::encodeSnapshots(snapshots));
}

QList<UninstallResidualCandidate> UninstallResidualMonitor::loadRetainedCandidates() const
{
    return ResidualMonitorStore::retainedFromStored(defaults().value(QLatin1String(ResidualMonitorStore::retainedKey)));
}

// Callers may pass the full list of offers: those of external uninstalls are filtered out here.
// The stored list is replaced as a whole, so a retained offer missing from `candidates` is
// forgotten.
void UninstallResidualMonitor::saveRetainedCandidates(const QList<UninstallResidualCandidate>& candidates)
{
    QList<UninstallResidualCandidate> retained;
    for (const UninstallResidualCandidate& candidate : candidates) {
        if (candidate.origin == UninstallResidualOrigin::retainedUserData)
            retained.append(candidate);
    }
    defaults().setValue(QLatin1String(ResidualMonitorStore::retainedKey), ResidualMonitorStore::encodeRetained(retained));
}

// The list is in place before the signal goes out, so a slot that reads the candidates sees the
// new ones. The signal is sent even when the list is unchanged.
void UninstallResidualMonitor::setCandidates(QList<UninstallResidualCandidate> candidates)
{
    m_candidates = std::move(candidates);
    emit candidatesChanged();
}

// Reduces a path to the outermost ".app" folder below one of the user's application places, or
// returns none. "/Applications/Tools/Foo.app/Contents/Helper.app" gives
// "/Applications/Tools/Foo.app", so a helper program counts as the app that contains it.
std::optional<QString> UninstallResidualMonitor::canonicalUserApplicationURL(const QString& path,
                                                                             const UninstallEnvironment& environment)
{
    const QString url = standardized(path);
    const QString home = environment.homeFolder();
    QStringList roots{environment.systemPath(QStringLiteral("Applications")), home + QStringLiteral("/Applications")};
    // The Desktop and the Downloads folders by place alone, under the names the home's desktop
    // gives them and the English ones: a running app's path is where it really lies.
    const UserPaths::ContentFolders content(home);
    roots += content.places(UserPaths::ContentKind::desktop);
    roots += content.places(UserPaths::ContentKind::downloads);
    for (const QString& root : roots) {
        // The added slash keeps "/Applications2/Foo.app" from passing as something below
        // "/Applications". The first root that matches decides; the later ones are not tried.
        if (url != root && !url.startsWith(root + u'/'))
            continue;
        if (url == root)
            return std::nullopt;
        QString built = root;
        for (const QString& component : url.mid(root.size() + 1).split(u'/', Qt::SkipEmptyParts)) {
            built += u'/' + component;
            // Going from the root downwards and stopping at the first hit is what selects the
            // outer bundle. Case is ignored, so "Foo.APP" is accepted too.
            if (component.toLower().endsWith(QLatin1String(".app")))
                return standardized(built);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

void UninstallResidualMonitor::captureRunningApplications()
{
    captureFrom(m_options.runningApplications ? m_options.runningApplications() : platform::RunningApplications::list());
}

// Adds running apps to the stored snapshots, so that an app installed and removed between two
// calls of observe() can still be noticed as gone. Entries of apps that are not running stay
// untouched.
void UninstallResidualMonitor::captureFrom(const QList<platform::RunningApplication>& running)
{
    // The bundle folder is the parent of its Contents folder; standardized() folds the "/.." away,
    // which the string comparison with `url` below relies on.
    const QString own = standardized(m_options.ownBundlePath.isEmpty()
                                         ? Bundle::contentsDirectory() + QStringLiteral("/..")
                                         : m_options.ownBundlePath);
    QList<ResidualSnapshot> captured;
    for (const platform::RunningApplication& app : running) {
        if (app.bundlePath.isEmpty())
            continue;
        const auto url = canonicalUserApplicationURL(app.bundlePath, m_options.environment);
        if (!url || *url == own)
            continue;
        const auto info = BundleInfo::read(*url);
        // A missing package type compares unequal to the text, so such a bundle is skipped like
        // one of another type.
        if (!info || BundleInfo::text(*info, "CFBundlePackageType") != QStringLiteral("APPL"))
            continue;
        // A snapshot without an identifier would be of no use: observe() passes over those.
        const auto id = BundleInfo::text(*info, "CFBundleIdentifier");
        if (!id)
            continue;
        captured.append({*url, BundleInfo::nameWithoutExtension(*url), id});
    }
    // Saves reading and rewriting the stored list when there is nothing to add.
    if (captured.isEmpty())
        return;

    QList<ResidualSnapshot> snapshots = loadSnapshots();
    QHash<QString, qsizetype> index;
    for (qsizetype i = 0; i < snapshots.size(); ++i)
        index.insert(snapshots[i].path, i);
    // A known path gets its name and identifier refreshed in place. Several processes of one
    // bundle end up as a single entry, because `index` is updated with each addition.
    for (const ResidualSnapshot& snapshot : std::as_const(captured)) {
        const auto found = index.constFind(snapshot.path);
        if (found != index.constEnd()) {
            snapshots[*found] = snapshot;
        } else {
            index.insert(snapshot.path, snapshots.size());
            snapshots.append(snapshot);
        }
    }
    saveSnapshots(snapshots);
}

void UninstallResidualMonitor::pollLaunches()
{
    // A tick that comes while the previous answer is still outstanding is dropped, so answers
    // cannot overtake each other and put an older process list in `m_seenProcesses`.
    if (m_pollRunning)
        return;
    m_pollRunning = true;
    // /proc is read on a worker; the watcher belongs to the monitor, so a monitor destroyed
    // meanwhile never hears the answer.
    auto* watcher = new QFutureWatcher<QList<platform::RunningApplication>>(this);
    // Connected before the future is set, so that an answer that is ready at once is not missed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_pollRunning = false;
        const QList<platform::RunningApplication> running = watcher->result();
        bool launched = false;
        QSet<std::pair<qint64, quint64>> seen;
        for (const platform::RunningApplication& app : running) {
            const std::pair<qint64, quint64> identity{qint64(app.pid), app.startTime};
            seen.insert(identity);
            // With process 812 and start time 5000 seen before, 812 with start time 9000 is a new
            // launch, though the number is the same.
            launched = launched || !m_seenProcesses.contains(identity);
        }
        // Replaced, not extended: processes that ended drop out and the set does not grow with the
        // program's running time.
        m_seenProcesses = seen;
        if (launched)
            captureFrom(running);
    });
    // The worker gets its own copy of the function and does not touch the monitor, which may be
    // destroyed while the worker still runs.
    auto source = m_options.runningApplications;
    watcher->setFuture(QtConcurrent::run([source] { return source ? source() : platform::RunningApplications::list(); }));
}

// Compares the remembered apps with the installed ones, offers the leftovers of those that
// vanished, checks the older offers again and then remembers the current apps. The snapshots have
// to be read before the last step overwrites them. A vanished app is thus found as fresh in one
// pass and afterwards carried along through `m_candidates`.
void UninstallResidualMonitor::observe(const QList<InstalledAppInfo>& currentApps, ResidualCleanupScope residueScope,
                                       bool useAuthorizedScope)
{
    const QList<ResidualSnapshot> snapshots = loadSnapshots();
    QSet<QString> currentPaths;
    QSet<QString> currentIDs;
    for (const InstalledAppInfo& app : currentApps) {
        currentPaths.insert(standardized(app.url));
        if (app.bundleID)
            currentIDs.insert(*app.bundleID);
    }

    auto covered = [&](const QString& path) {
        return m_options.hasAccessCovering ? m_options.hasAccessCovering(path)
                                           : AuthorizedScanScope::hasAccessCovering(path);
    };

    QList<UninstallResidualCandidate> fresh;
    for (const ResidualSnapshot& snapshot : snapshots) {
        // An app whose identifier is still installed under another path was moved or renamed, not
        // uninstalled.
        if (currentPaths.contains(snapshot.path) || !snapshot.bundleID || currentIDs.contains(*snapshot.bundleID))
            continue;
        // Gone means really gone: an app in a folder we cannot read is not an uninstalled app.
        if (!ItemPresence::isGone(snapshot.path))
            continue;
        if (useAuthorizedScope && !covered(snapshot.path))
            continue;
        const InstalledAppInfo app{snapshot.path, snapshot.name, snapshot.bundleID};
        auto search = [&] {
            return AppUninstall::associatedFiles(app, residueScope, currentApps, m_options.environment);
        };
        const QList<AssociatedFile> found =
            useAuthorizedScope ? AuthorizedScanScope::withResolvedRootsSync([&](const QStringList&) { return search(); })
                               : search();
        QList<AssociatedFile> offered;
        // The bundle itself is not a leftover, and files marked to be kept are not offered. If
        // nothing else was found, the app gets no offer.
        for (const AssociatedFile& file : found) {
            if (file.kind != AssociatedKind::appBundle && file.disposition != ResidualRemovalDisposition::keep)
                offered.append(file);
        }
        if (!offered.isEmpty())
            fresh.append({app, offered, now(), UninstallResidualOrigin::externalUninstall});
    }

    // A vendor's product folder offered before another app of the vendor came whose rule takes
    // it too is that app's now, as a search today would keep it.
    std::optional<AppUninstall::ProductFolderClaims> claims;
    // The claims are built at the first file listed by a vendor product rule and then shared by
    // both refresh() calls; without such a file they are not built at all.
    auto ownFiles = [&](const UninstallResidualCandidate& offer) {
        QList<AssociatedFile> own;
        for (const AssociatedFile& file : offer.files) {
            if (file.attribution == ResidualAttribution::vendorProductRule) {
                if (!claims)
                    claims.emplace(currentApps, m_options.environment.rules(), m_options.environment.homeFolder());
                if (claims->claimedByAnotherApp(file.url, offer.app.url))
                    continue;
            }
            own.append(file);
        }
        return own;
    };
    // Drops offers whose app is back, then files another app claims or that are gone, and finally
    // offers left without files.
    auto refresh = [&](const QList<UninstallResidualCandidate>& offers) {
        QList<UninstallResidualCandidate> kept;
        for (UninstallResidualCandidate offer : offers) {
            if (!currentApps.isEmpty() && isPresentAgain(offer, currentApps))
                continue;
            offer.files = presentFiles(ownFiles(offer));
            if (!offer.files.isEmpty())
                kept.append(offer);
        }
        return kept;
    };
    QList<UninstallResidualCandidate> earlier;
    for (const UninstallResidualCandidate& offer : std::as_const(m_candidates)) {
        if (offer.origin == UninstallResidualOrigin::externalUninstall)
            earlier.append(offer);
    }
    earlier = refresh(earlier);
    // Read from the store, while `earlier` takes just the external offers from memory, so a
    // retained offer does not enter the merge from both sides.
    const QList<UninstallResidualCandidate> retained = refresh(loadRetainedCandidates());
    saveRetainedCandidates(retained);

    // The order decides conflicts, as merge() lets the later offer win: for one app path, a fresh
    // offer replaces an earlier one and retained user data replaces both.
    setCandidates(merge(earlier + fresh + retained));

    // This replaces the stored list, including what captureFrom() had added, with the installed
    // apps in standardized form, the form the next pass compares.
    QList<ResidualSnapshot> remembered;
    for (const InstalledAppInfo& app : currentApps)
        remembered.append({standardized(app.url), app.name, app.bundleID});
    saveSnapshots(remembered);

    if (!fresh.isEmpty()) {
        qsizetype files = 0;
        for (const UninstallResidualCandidate& offer : std::as_const(fresh))
            files += offer.files.size();
        DiagnosticLog::record(DiagnosticLevel::Notice, DiagnosticCategory::Uninstall,
                              QStringLiteral("external_uninstall_residuals_detected"),
                              {{QStringLiteral("candidate_count"), QString::number(fresh.size())},
                               {QStringLiteral("file_count"), QString::number(files)}});
    }
}

// Called with an app's files, it keeps those that are user data and still exist, and offers them
// in place of whatever was offered for that path. With none left it returns early and leaves an
// existing offer as it is.
void UninstallResidualMonitor::retainUserData(const InstalledAppInfo& app, const QList<AssociatedFile>& files)
{
    QList<AssociatedFile> kept;
    for (const AssociatedFile& file : files) {
        if (file.dataRisk == ResidualDataRisk::userData && ItemPresence::isPresent(file.url))
            kept.append(file);
    }
    if (kept.isEmpty())
        return;
    QList<UninstallResidualCandidate> offers = withoutApp(m_candidates, app.url);
    offers.append({app, kept, now(), UninstallResidualOrigin::retainedUserData});
    setCandidates(merge(offers));
    // Must follow setCandidates(), because it stores from the member that call has just replaced.
    saveRetainedCandidates(m_candidates);
}

// Goes by what is on the disk now, not by what the cleanup reported. With three files offered and
// two deleted, the offer stays with the third; with all three gone it is removed. The copy keeps
// the offer's origin, which decides whether it is stored.
void UninstallResidualMonitor::reconcileAfterCleanup(const UninstallResidualCandidate& candidate)
{
    const QList<AssociatedFile> remaining = presentFiles(candidate.files);
    if (remaining.isEmpty()) {
        removeCandidate(candidate);
        return;
    }
    QList<UninstallResidualCandidate> offers = withoutApp(m_candidates, candidate.app.url);
    UninstallResidualCandidate reduced = candidate;
    reduced.files = remaining;
    offers.append(reduced);
    setCandidates(merge(offers));
    saveRetainedCandidates(m_candidates);
}

// The store is rewritten as well; otherwise a removed offer of retained data would return with the
// next observe() or program start.
void UninstallResidualMonitor::removeCandidate(const UninstallResidualCandidate& candidate)
{
    setCandidates(withoutApp(m_candidates, candidate.app.url));
    saveRetainedCandidates(m_candidates);
}

// The same test observe() applies to older offers, for use right before acting on one. The answer
// is as current as the `currentApps` passed in.
bool UninstallResidualMonitor::isStillSafeToOffer(const UninstallResidualCandidate& candidate,
                                                  const QList<InstalledAppInfo>& currentApps)
{
    return !isPresentAgain(candidate, currentApps);
}

}  // namespace hl
