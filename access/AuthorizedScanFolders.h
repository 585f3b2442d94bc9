// The folders the user has granted for scanning, kept across restarts as bookmarks in the user
// defaults ("authorizedScanFolders"): adding one, keeping the list free of duplicates and of
// folders nested inside listed ones, and resolving the list back into usable folders.
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>

namespace hl {

namespace platform {
class UserDefaults;
}

// One usable granted folder, as the rest of the program sees it.
struct AuthorizedScanFolder {
    QString id;           // the stored entry's id; the handle for removing it
    QString path;         // the folder as its bookmark resolved (canonical)
    QString displayName;  // the stored name, else the last component of `path`
    QString displayPath;  // `path` with the home folder written "~"

    QUrl url() const { return QUrl::fromLocalFile(path); }
    bool operator==(const AuthorizedScanFolder&) const = default;
};

size_t qHash(const AuthorizedScanFolder& folder, size_t seed = 0);

namespace AuthorizedScanFolders {

inline constexpr const char* storageKey = "authorizedScanFolders";

// One stored entry: a JSON object with the four keys, all strings, all required.
struct Stored {
    QString id;        // upper-case UUID text
    QString bookmark;  // Base64 of the bookmark bytes, kept as read
    QString path;      // canonical path when it was added
    QString name;      // last component of the path as it was handed to add()

    bool operator==(const Stored&) const = default;
};

// The stored list; empty when the key is absent or its data is not a JSON array of complete
// entries. Logs nothing and repairs nothing.
QList<Stored> loadStored();
// Writes the list whole (compact JSON array).
void saveStored(const QList<Stored>& list);
// Ordered by path length (stable), without entries whose path equals or lies under a kept one.
QList<Stored> deduplicated(QList<Stored> list);

// Grants the folder at `path`; true when the stored list was rewritten with it. False when a
// listed folder already covers it (silently) or when it is not a readable folder (logged).
bool add(const QString& path);
// Drops every entry with this id and stores the rest, deduplicated.
void remove(const QString& id);
// Every stored entry whose bookmark resolves, in stored order. An entry that does not resolve
// is logged and left stored; one whose folder was replaced at the same path is refreshed in
// place (same id) and the list deduplicated.
QList<AuthorizedScanFolder> loadFolders();

// A path lies under a folder when it starts with the folder's path and "/"; "/" covers every
// other absolute path, an empty folder path covers nothing.
bool isSameOrUnder(const QString& path, const QString& folder);
bool isUnder(const QString& path, const QString& folder);
// The path made absolute, "." and ".." applied and symbolic links resolved as the kernel
// would; a part that does not exist is kept as written (cleaned). Empty on a link loop.
QString canonicalPath(const QString& path);

// Where the list lives: the standard user defaults unless a test sets its own (null restores).
platform::UserDefaults& userDefaults();
void setUserDefaultsForTesting(platform::UserDefaults* defaults);

}  // namespace AuthorizedScanFolders

}  // namespace hl

Q_DECLARE_METATYPE(hl::AuthorizedScanFolder)
