// Chromium-family profiles: discovery, scan through copies, verified deletion.
#include "ChromiumProvider.h"

#include "ChromiumStore.h"
#include "SQLiteLite.h"

#include "core/NaturalCompare.h"
#include "core/PosixIO.h"
#include "core/TreeWalker.h"
#include "core/UserPaths.h"
#include "junk/DirectoryListing.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>
#include <fcntl.h>

namespace hl {
namespace {

// Finds, lists and deletes browsing records across the profile folders of one browser. scan()
// reads each profile through temporary copies on several threads and merges the results, while
// deleteRecords() works on the databases in place and reads them again to learn which keys are
// left. History and cookie keys are shared by all profiles, so one key stands for matching rows in
// each; download keys start with the profile's folder name and this separator, because a download
// belongs to one profile. Both the scan and the checks after a deletion rely on that form.
const QChar unitSeparator(0x1F);

QString folderName(const QString& path) { return QFileInfo(path).fileName(); }

QString historyOf(const QString& profile) { return profile + QStringLiteral("/History"); }

// The keys still held by each profile's database (`fileOf` gives it, or nothing when the
// profile has none), read by `read`. Nothing read is nothing known: a record counts as gone
// only when a database that could hold it said so.
template <typename FileOf, typename Read>
Fallible<QSet<QString>> keysStillHeld(const QStringList& profiles, FileOf fileOf, Read read, const QString& noneRead)
{
    QSet<QString> keys;
    // Tells a database that was read and held no records, which proves the keys gone, from having
    // had no database to read, which proves nothing.
    bool readOne = false;
    for (const QString& profile : profiles) {
        const QString file = fileOf(profile);
        if (file.isEmpty())
            continue;
        const Fallible<QList<PrivacyRecord>> records = read(file);
        // One unreadable profile fails the whole check, since the keys it may still hold are
        // unknown.
        if (!records.ok())
            return records.error();
        for (const PrivacyRecord& record : records.value())
            keys.insert(record.key);
        readOne = true;
    }
    if (!readOne)
        return PrivacyError{QStringLiteral("PrivacyVerification"), 1, noneRead};
    return keys;
}

}  // namespace

ChromiumProvider::ChromiumProvider(Browser browser, QStringList profileDirs, QString home, PrivacyTempCopy::Options copies)
    : m_browser(browser)
    , m_profileDirs(std::move(profileDirs))
    , m_home(home.isEmpty() ? UserPaths::home() : std::move(home))
    , m_copies(std::move(copies))
{
    // Copies use the provider's home unless the caller's options name one, so both work from the
    // same base folder.
    if (m_copies.home.isEmpty())
        m_copies.home = m_home;
}

QStringList ChromiumProvider::discoverProfileDirs(const QString& dataFolder, const QString& home)
{
    const QString base = home.isEmpty() ? UserPaths::home() : home;
    const std::string homeBytes = QFile::encodeName(base).toStdString();
    auto present = [&homeBytes](const QString& path) {
        // O_PATH asks for a handle on the name only, so a database counts as present even when its
        // contents may not be read.
        PosixIO::UniqueFd fd(TreeWalk::openWithoutLinks(QFile::encodeName(path).toStdString(), O_PATH | O_CLOEXEC, homeBytes));
        return fd.valid();
    };
    QStringList profiles;
    for (const DirectoryListing::Child& child : DirectoryListing::children(dataFolder, base)) {
        if (!child.isDirectory)
            continue;
        // One of the three files is enough: a profile may have cookies but no history, or the
        // other way round.
        if (present(child.path + QStringLiteral("/History")) || present(child.path + QStringLiteral("/Network/Cookies"))
            || present(child.path + QStringLiteral("/Cookies")))
            profiles << child.path;
    }
    std::sort(profiles.begin(), profiles.end(), [](const QString& a, const QString& b) {
        return naturalCompare(QFileInfo(a).fileName(), QFileInfo(b).fileName(), Qt::CaseInsensitive) < 0;
    });
    return profiles;
}

QList<PrivacyRecord> ChromiumProvider::mergeRecords(const QList<PrivacyRecord>& records)
{
    QList<PrivacyRecord> merged;
    // Maps each key to its record's position in `merged`. Two records of one key with counts 3 and
    // 4 become one with 7, which keeps the other fields of the first.
    QHash<QString, qsizetype> at;
    for (const PrivacyRecord& record : records) {
        const auto it = at.constFind(record.key);
        if (it == at.constEnd()) {
            at.insert(record.key, merged.size());
            merged << record;
        } else {
            merged[*it].relatedCount += record.relatedCount;
        }
    }
    // Sorting has to wait until the loop is done, because the positions in `at` hold only while
    // records are appended.
    PrivacyRecords::sortByTitle(merged);
    return merged;
}

bool ChromiumProvider::exists(const QString& path) const
{
    PosixIO::UniqueFd fd(TreeWalk::openWithoutLinks(QFile::encodeName(path).toStdString(), O_PATH | O_CLOEXEC,
                                                    QFile::encodeName(m_home).toStdString()));
    return fd.valid();
}

QString ChromiumProvider::cookieDatabase(const QString& profile) const
{
    // Where both files exist, only the one under Network is used, for scanning, deleting and
    // checking alike.
    const QString network = profile + QStringLiteral("/Network/Cookies");
    if (exists(network))
        return network;
    const QString older = profile + QStringLiteral("/Cookies");
    return exists(older) ? older : QString();
}

ChromiumProvider::ProfileScan ChromiumProvider::scanProfile(const QString& profile) const
{
    ProfileScan found;
    if (exists(historyOf(profile))) {
        // One copy for both reads: history and downloads then come from the same moment.
        auto read = PrivacyTempCopy::read(
            historyOf(profile),
            [&](const QString& copy) -> Fallible<bool> {
                auto db = SQLiteLite::open(copy, SQLiteLite::Access::Copy);
                if (!db.ok())
                    return db.error();
                auto sites = ChromiumStore::readHistory(db.value(), m_browser);
                if (!sites.ok())
                    return sites.error();
                auto files = ChromiumStore::readDownloads(db.value(), m_browser);
                if (!files.ok())
                    return files.error();
                // Taken over only once both reads have succeeded, so a failed download read leaves
                // no half-filled result.
                found.history = std::move(sites.value());
                const QString name = folderName(profile);
                // Taken by value because the key is rewritten. Without the folder name in front,
                // equal store keys from two profiles would look like one download.
                for (PrivacyRecord record : files.value()) {
                    record.key = name + unitSeparator + record.key;
                    found.downloads << record;
                }
                return true;
            },
            m_copies);
        if (!read.ok()) {
            // The cookies are not tried after this, since one error is enough for scan() to give
            // up.
            found.error = read.error();
            return found;
        }
    }
    const QString cookieFile = cookieDatabase(profile);
    if (!cookieFile.isEmpty()) {
        auto read = PrivacyTempCopy::read(
            cookieFile,
            [&](const QString& copy) -> Fallible<bool> {
                auto hosts = ChromiumStore::readCookies(copy, m_browser, SQLiteLite::Access::Copy);
                if (!hosts.ok())
                    return hosts.error();
                found.cookies = std::move(hosts.value());
                return true;
            },
            m_copies);
        // The history found above stays in the result here, but scan() returns the error and drops
        // it.
        if (!read.ok())
            found.error = read.error();
    }
    return found;
}

Fallible<QList<PrivacyKindGroup>> ChromiumProvider::scan() const
{
    // The profiles are read side by side, each through copies and connections of its own: a
    // long-used home then takes about as long as its largest profile, not as all of them. The
    // results are merged in the profiles' order, and the first profile in that order that
    // cannot be read fails the scan, whichever finished first.
    const qsizetype count = m_profileDirs.size();
    // Sized before any thread starts and never resized while they run. Each worker writes only the
    // slots whose index it drew, so the slots need no lock.
    std::vector<ProfileScan> scans(size_t(count), ProfileScan{});
    std::atomic<qsizetype> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        // The atomic increment hands every index to one worker only. Once `failed` is set no
        // further profile is begun, but those under way are read to the end.
        for (qsizetype i = next++; i < count && !failed; i = next++) {
            scans[size_t(i)] = scanProfile(m_profileDirs[i]);
            if (scans[size_t(i)].error)
                failed = true;
        }
    };
    // With 3 profiles and 8 threads this gives 3 workers: two helpers and the calling thread.
    // Without profiles it gives 0, no helper starts, and work() returns at once.
    const qsizetype workers = std::min<qsizetype>(count, std::max(1, QThread::idealThreadCount()));
    std::vector<std::thread> helpers;
    for (qsizetype w = 1; w < workers; ++w)
        helpers.emplace_back(work);
    work();
    // The slots may be read only after every join, and the helpers hold references to this
    // function's locals, so they must end before it returns.
    for (std::thread& helper : helpers)
        helper.join();

    QList<PrivacyRecord> history, downloads, cookies;
    for (const ProfileScan& scan : std::as_const(scans)) {
        // A profile skipped after another failed holds nothing; a failed one comes first.
        if (scan.error)
            return *scan.error;
        history.append(scan.history);
        downloads.append(scan.downloads);
        cookies.append(scan.cookies);
    }
    QList<PrivacyKindGroup> groups;
    if (!history.isEmpty())
        groups << PrivacyKindGroup{m_browser, PrivacyKind::history, mergeRecords(history)};
    // Downloads are not merged, as their keys already differ by profile; they stay in the
    // profiles' order.
    if (!downloads.isEmpty())
        groups << PrivacyKindGroup{m_browser, PrivacyKind::downloads, downloads};
    if (!cookies.isEmpty())
        groups << PrivacyKindGroup{m_browser, PrivacyKind::cookies, mergeRecords(cookies)};
    return groups;
}

QString ChromiumProvider::downloadKeyIn(const QString& key, const QString& profile) const
{
    // The folder's name, the separator, then the store's own key, which holds separators too.
    const qsizetype at = key.indexOf(unitSeparator);
    // `at` is -1 without a separator and 0 with an empty folder name; neither is a valid key, nor
    // is one with nothing after the separator. For the profile "Default", a key made of "Default",
    // "a" and "b" gives "a" and "b", still joined by their separator.
    if (at <= 0 || at + 1 == key.size() || key.left(at) != folderName(profile))
        return {};
    return key.mid(at + 1);
}

QString ChromiumProvider::profileOfDownload(const QString& key) const
{
    for (const QString& profile : m_profileDirs)
        if (!downloadKeyIn(key, profile).isEmpty())
            return profile;
    return {};
}

PrivacyDeletionResult ChromiumProvider::deleteRecords(const QList<PrivacyRecord>& records) const
{
    QList<PrivacyRecord> history, downloads, cookies;
    for (const PrivacyRecord& record : records) {
        // Records of another browser are passed over and take no part in the result.
        if (record.browser != m_browser)
            continue;
        switch (record.kind) {
        case PrivacyKind::history: history << record; break;
        case PrivacyKind::downloads: downloads << record; break;
        case PrivacyKind::cookies: cookies << record; break;
        }
    }
    auto keysOf = [](const QList<PrivacyRecord>& list) {
        QSet<QString> keys;
        for (const PrivacyRecord& record : list)
            keys.insert(record.key);
        return keys;
    };

    PrivacyDeletionResult result;
    // Downloads whose row had come to hold another download by the time of the deletion: left
    // alone, and not gone in the sense the user meant, so they count as failed.
    QSet<QString> replacedDownloads;
    // The three kinds are attempted in turn, each with its own deletion and its own reading back,
    // and an error returned for one does not keep the next from being tried.
    result.attempt(
        history, historyVerificationDelay,
        [&]() -> std::optional<PrivacyError> {
            // A merged record no longer says which profiles it came from, so the same keys go to
            // every profile's database.
            const QSet<QString> keys = keysOf(history);
            for (const QString& profile : m_profileDirs)
                if (exists(historyOf(profile)))
                    if (auto error = ChromiumStore::deleteHistory(historyOf(profile), keys, m_home))
                        return error;
            return std::nullopt;
        },
        [this] { return remainingHistoryKeys(); });
    result.attempt(
        downloads, std::chrono::milliseconds(0),
        [&]() -> std::optional<PrivacyError> {
            for (const QString& profile : m_profileDirs) {
                // Built anew for each profile with the folder name taken off, because the store
                // knows only its own keys.
                QSet<QString> keys;
                for (const PrivacyRecord& record : downloads) {
                    const QString key = downloadKeyIn(record.key, profile);
                    if (!key.isEmpty())
                        keys.insert(key);
                }
                // Leaves the database of a profile with no chosen download untouched.
                if (keys.isEmpty())
                    continue;
                const auto leftAlone = ChromiumStore::deleteDownloads(historyOf(profile), keys, m_home);
                if (!leftAlone.ok())
                    return leftAlone.error();
                // The prefix is put back so that these keys compare equal to those of the records
                // passed in.
                for (const QString& key : leftAlone.value())
                    replacedDownloads.insert(folderName(profile) + unitSeparator + key);
            }
            return std::nullopt;
        },
        [&]() -> Fallible<QSet<QString>> {
            auto remaining = remainingDownloadKeys(downloads);
            // The store may no longer show the old key of a replaced row, so without this union
            // such a download would pass for deleted.
            if (remaining.ok())
                remaining.value().unite(replacedDownloads);
            return remaining;
        });
    result.attempt(
        cookies, std::chrono::milliseconds(0),
        [&]() -> std::optional<PrivacyError> {
            const QSet<QString> hosts = keysOf(cookies);
            for (const QString& profile : m_profileDirs) {
                const QString file = cookieDatabase(profile);
                if (!file.isEmpty())
                    if (auto error = ChromiumStore::deleteCookies(file, hosts, m_home))
                        return error;
            }
            return std::nullopt;
        },
        [this] { return remainingCookieKeys(); });
    return result;
}

Fallible<QSet<QString>> ChromiumProvider::remainingHistoryKeys() const
{
    // An empty path tells keysStillHeld() to skip the profile. The databases are read in place,
    // not through a copy, so the answer reflects them after the deletion.
    return keysStillHeld(
        m_profileDirs, [this](const QString& profile) { return exists(historyOf(profile)) ? historyOf(profile) : QString(); },
        [this](const QString& file) { return ChromiumStore::readHistory(file, m_browser, SQLiteLite::Access::ReadOnly, m_home); },
        QStringLiteral("no history database to read"));
}

Fallible<QSet<QString>> ChromiumProvider::remainingDownloadKeys(const QList<PrivacyRecord>& records) const
{
    // Gathers every download key the databases hold, not only those of `records`; the caller has
    // to look up the ones it asked about.
    QSet<QString> keys;
    QSet<QString> readProfiles;
    for (const QString& profile : m_profileDirs) {
        if (!exists(historyOf(profile)))
            continue;
        const auto rows = ChromiumStore::readDownloads(historyOf(profile), m_browser, SQLiteLite::Access::ReadOnly, m_home);
        if (!rows.ok())
            return rows.error();
        const QString name = folderName(profile);
        for (const PrivacyRecord& record : rows.value())
            keys.insert(name + unitSeparator + record.key);
        readProfiles.insert(profile);
    }
    // A download whose own profile was not read stays unconfirmed, whatever the others hold.
    for (const PrivacyRecord& record : records) {
        // Covers a key that matches no known profile and a profile whose history database is
        // absent. Both are reported as remaining, so that missing evidence is not taken for a
        // deletion.
        const QString profile = profileOfDownload(record.key);
        if (profile.isEmpty() || !readProfiles.contains(profile))
            keys.insert(record.key);
    }
    return keys;
}

Fallible<QSet<QString>> ChromiumProvider::remainingCookieKeys() const
{
    // Chooses the cookie file again through cookieDatabase(), by the same preference as the
    // deletion, so that the check reads the database the deletion worked on.
    return keysStillHeld(
        m_profileDirs, [this](const QString& profile) { return cookieDatabase(profile); },
        [this](const QString& file) { return ChromiumStore::readCookies(file, m_browser, SQLiteLite::Access::ReadOnly, m_home); },
        QStringLiteral("no cookie database to read"));
}

}  // namespace hl
