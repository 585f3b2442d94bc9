// What Safari keeps of the user's browsing: the visits in its "History.db" and the download
// list in "Downloads.plist". History keys are those of the Chromium store; a download is keyed
// by the SHA-256 of its entry, so the key still names the same entry after others were removed
// or added.
#pragma once

#include "PrivacyModel.h"
#include "SQLiteLite.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QVariant>

#include <optional>

namespace hl::SafariStore {

// Sites by history location, counted by visits, ordered by title.
Fallible<QList<PrivacyRecord>> readHistory(SQLiteLite& db);
Fallible<QList<PrivacyRecord>> readHistory(const QString& dbPath, SQLiteLite::Access access, const QString& home = {});
// Deletes every history item whose key is in `keys`, with its visits and tag links, in one
// immediate transaction; nothing is started when none matches.
std::optional<PrivacyError> deleteHistory(const QString& dbPath, const QSet<QString>& keys, const QString& home = {});

// The list as read: the whole dictionary, its entries and whether the file was binary.
struct DownloadList {
    QVariantMap root;
    QVariantList entries;  // the dictionaries of "DownloadHistory"
    bool binary = true;
    QByteArray bytes;  // the file as read
};
// The download list of a regular file of at most 8 MiB reached without links; an error when
// it is missing, unreadable, no property list, or not a dictionary whose "DownloadHistory" is
// a list of dictionaries.
Fallible<DownloadList> loadDownloads(const QString& plistPath, const QString& home = {});
// The key of one entry: a SHA-256 (hex) of its values, the same for equal entries every time
// it is read, different for entries that differ in any value (a real to the bit).
QString downloadKey(const QVariant& entry);
// One record per distinct entry (identical entries are one record of their count); none when
// the list cannot be loaded.
QList<PrivacyRecord> readDownloads(const QString& plistPath, const QString& home = {});
// Writes the list back without the entries whose key is in `keys`, every other key of the
// dictionary and the order of the rest kept, in the file's own format, through a new file
// renamed over the old. An error when the list cannot be loaded or written, and when writing
// it again would change a value the user did not choose (a date the value model cannot hold
// exactly): then the file is left as it was.
std::optional<PrivacyError> deleteDownloads(const QString& plistPath, const QSet<QString>& keys, const QString& home = {});

}  // namespace hl::SafariStore
