// Every statement that reads or deletes in a Chromium-family profile's "History" and "Cookies"
// databases, each operation on one database file. Values always travel as bound parameters:
// ids, hosts and host keys come from the browser's files and never become SQL text.
#pragma once

#include "PrivacyModel.h"
#include "SQLiteLite.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace hl::ChromiumStore {

// Sites by history location, counted by visits, ordered by title.
Fallible<QList<PrivacyRecord>> readHistory(SQLiteLite& db, Browser browser);
// Where any browser's history is read from, fixed statements of the caller: `bounds`, the
// lowest and highest rowid of the visits and the lowest and highest id of the visited items;
// `itemsBetween`, the integer id and URL of each item whose id lies between ?1 and ?2;
// `visitsBetween`, the item id of each visit whose rowid lies between ?1 and ?2 (both ends
// included).
struct VisitTables {
    QString bounds;
    QString itemsBetween;
    QString visitsBetween;
};
// The same for any browser's history: visits meet their items by id (a visit of no item and an
// item of no visit count for nothing). A long history in a private copy is counted on several
// connections side by side, each over its own stretch of the visits.
Fallible<QList<PrivacyRecord>> readVisitedLocations(SQLiteLite& db, Browser browser, const VisitTables& tables);
// Downloads, newest first, each keyed by its row id and what tells that download from any
// other that later takes the same id: its guid, or without one its start time and target path.
Fallible<QList<PrivacyRecord>> readDownloads(SQLiteLite& db, Browser browser);
// Cookies by host (leading dots dropped, lower-cased), most first.
Fallible<QList<PrivacyRecord>> readCookies(SQLiteLite& db, Browser browser);

// The same on a file, opened as `access` says (`home`: see SQLiteLite::open).
Fallible<QList<PrivacyRecord>> readHistory(const QString& dbPath, Browser browser, SQLiteLite::Access access,
                                           const QString& home = {});
Fallible<QList<PrivacyRecord>> readDownloads(const QString& dbPath, Browser browser, SQLiteLite::Access access,
                                             const QString& home = {});
Fallible<QList<PrivacyRecord>> readCookies(const QString& dbPath, Browser browser, SQLiteLite::Access access,
                                           const QString& home = {});

// Deletes every URL whose history key is in `keys`, with its visits and the rows that point
// at them, in one immediate transaction. With no matching URL nothing is started.
std::optional<PrivacyError> deleteHistory(const QString& dbPath, const QSet<QString>& keys, const QString& home = {});
// Deletes the downloads of `keys` (as readDownloads gives them) with their URL chains, each
// only while its row still holds the download the key was read from: the browser may have
// cleared its list and given the id to another one since. Answers the keys left alone because
// their row now holds another download or the key names no row id; a download no longer there
// at all is not among them. With no key naming an id the file is not opened.
Fallible<QSet<QString>> deleteDownloads(const QString& dbPath, const QSet<QString>& keys, const QString& home = {});
// Deletes every cookie whose stored host key normalizes to a host of `hosts` (".h", "h",
// "..H" alike).
std::optional<PrivacyError> deleteCookies(const QString& dbPath, const QSet<QString>& hosts, const QString& home = {});

// A decimal 64-bit signed integer: an optional sign and at least one digit, nothing else,
// without overflow.
std::optional<qint64> decimalId(const QString& text);

}  // namespace hl::ChromiumStore
