// Safari's history and downloads: scan and verified deletion.
#include "SafariProvider.h"

#include "SafariStore.h"

#include "core/PosixIO.h"
#include "core/TreeWalker.h"
#include "core/UserPaths.h"

#include <QFile>

#include <fcntl.h>

namespace hl {

// Lists Safari's history and downloads as groups of records and deletes the chosen ones, leaving
// the file work to SafariStore. scan() reads the history from a temporary copy and the downloads
// in place. deleteRecords() sorts the records by kind and hands PrivacyDeletionResult::attempt two
// functions per kind: one deletes, the other reads back the keys still in the live file. Records
// are matched by key throughout, so a site or entry must give the same key in all three steps.
SafariProvider::SafariProvider(QString safariDir, QString home, PrivacyTempCopy::Options copies)
    : m_home(home.isEmpty() ? UserPaths::home() : std::move(home))
    , m_copies(std::move(copies))
{
    m_safariDir = safariDir.isEmpty() ? m_home + QStringLiteral("/Library/Safari") : std::move(safariDir);
    if (m_copies.home.isEmpty())
        m_copies.home = m_home;
}

// False for a missing file and for a link on the way. O_PATH needs no read permission on the file
// itself, so a file that is there but unreadable still counts, and the read that follows reports
// the error.
bool SafariProvider::exists(const QString& path) const
{
    PosixIO::UniqueFd fd(TreeWalk::openWithoutLinks(QFile::encodeName(path).toStdString(), O_PATH | O_CLOEXEC,
                                                    QFile::encodeName(m_home).toStdString()));
    return fd.valid();
}

Fallible<QList<PrivacyKindGroup>> SafariProvider::scan() const
{
    QList<PrivacyKindGroup> groups;
    // A missing database only leaves the history group out, while one that fails to read ends the
    // scan with its error and no groups at all.
    if (exists(historyPath())) {
        auto history = PrivacyTempCopy::read(
            historyPath(),
            [](const QString& copy) { return SafariStore::readHistory(copy, SQLiteLite::Access::Copy); }, m_copies);
        if (!history.ok())
            return history.error();
        if (!history.value().isEmpty())
            groups << PrivacyKindGroup{Browser::safari, PrivacyKind::history, history.value()};
    }
    // This read gives an empty list on failure, so the downloads cannot make the scan fail.
    const QList<PrivacyRecord> downloads = SafariStore::readDownloads(downloadsPath(), m_home);
    if (!downloads.isEmpty())
        groups << PrivacyKindGroup{Browser::safari, PrivacyKind::downloads, downloads};
    return groups;
}

PrivacyDeletionResult SafariProvider::deleteRecords(const QList<PrivacyRecord>& records) const
{
    QList<PrivacyRecord> history, downloads;
    QSet<QString> historyKeys, downloadKeys;
    for (const PrivacyRecord& record : records) {
        // Records of other browsers, and kinds other than these two, enter neither attempt.
        if (record.browser != Browser::safari)
            continue;
        if (record.kind == PrivacyKind::history) {
            history << record;
            historyKeys.insert(record.key);
        } else if (record.kind == PrivacyKind::downloads) {
            downloads << record;
            downloadKeys.insert(record.key);
        }
    }
    PrivacyDeletionResult result;
    result.attempt(
        history, historyVerificationDelay,
        [&] { return SafariStore::deleteHistory(historyPath(), historyKeys, m_home); },
        [&]() -> Fallible<QSet<QString>> {
            const auto left = SafariStore::readHistory(historyPath(), SQLiteLite::Access::ReadOnly, m_home);
            if (!left.ok())
                return left.error();
            QSet<QString> keys;
            for (const PrivacyRecord& record : left.value())
                keys.insert(record.key);
            return keys;
        });
    // No delay is needed here: the whole file has been replaced by the time deleteDownloads()
    // returns.
    result.attempt(
        downloads, std::chrono::milliseconds(0),
        [&] { return SafariStore::deleteDownloads(downloadsPath(), downloadKeys, m_home); },
        [&]() -> Fallible<QSet<QString>> {
            // Entries are known by their content, so the list read again tells which are gone.
            const auto list = SafariStore::loadDownloads(downloadsPath(), m_home);
            if (!list.ok())
                return list.error();
            QSet<QString> keys;
            for (const QVariant& entry : list.value().entries)
                keys.insert(SafariStore::downloadKey(entry));
            return keys;
        });
    return result;
}

}  // namespace hl
