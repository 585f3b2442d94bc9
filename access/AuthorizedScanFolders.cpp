/*
 * Keeps the list of granted folders as JSON in the user defaults and turns its bookmarks back into
 * usable paths. Writers hold one mutex while they read the whole list, change it, pass it through
 * deduplicated() and hand it to saveStored(). loadFolders() resolves bookmarks without the lock
 * and takes it only when a stale entry has to be rewritten. Coverage is decided by comparing path
 * text, so it is only meaningful between paths in canonical form, which canonicalPath() produces.
 */
#include "AuthorizedScanFolders.h"

#include "core/DiagnosticLog.h"
#include "core/UserPaths.h"
#include "platform/SecurityBookmark.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace hl {

// Hashes the same four members that operator== compares, so equal folders hash alike.
size_t qHash(const AuthorizedScanFolder& folder, size_t seed)
{
    return qHashMulti(seed, folder.id, folder.path, folder.displayName, folder.displayPath);
}

namespace AuthorizedScanFolders {

namespace {

namespace Bookmark = platform::SecurityBookmark;

// Choosers on the main thread and scans on workers all rewrite the list; every
// read-change-write cycle holds this, so no writer drops another's entry.
std::recursive_mutex g_writeMutex;
// Not owned: whoever sets it must keep the object alive until it is replaced or reset to null.
std::atomic<platform::UserDefaults*> g_testDefaults{nullptr};

// The number of links one canonicalPath() call follows; the 41st gives an empty path. Without a
// limit, links that point at each other would keep the loop running forever.
constexpr int maxLinkHops = 40;

void logError(const char* event, const Bookmark::Error& error)
{
    DiagnosticMetadata metadata;
    addErrorMetadata(metadata, error.domain, error.code, error.message);
    DiagnosticLog::record(DiagnosticLevel::Error, DiagnosticCategory::Permission, QString::fromLatin1(event), metadata);
}

// Trailing slashes are ignored: "/a/Photos//" gives "Photos". "/" is never shortened to nothing,
// but it has no text after its slash and gives an empty name, which loadFolders() replaces with
// the path.
QString lastComponent(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Strict decoding: an illegal character fails the whole text where the default would skip it. Text
// that decodes to no bytes counts as a failure too.
std::optional<QByteArray> decodeBookmark(const QString& text)
{
    auto decoded = QByteArray::fromBase64Encoding(text.toUtf8(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return decoded.decoded;
}

// All or nothing: one incomplete entry makes the whole list empty, so callers never see part of a
// list. An empty result therefore does not tell absent data from unreadable data.
QList<Stored> parse(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    const QJsonArray array = document.array();
    QList<Stored> list;
    list.reserve(array.size());
    for (const QJsonValue& value : array) {
        if (!value.isObject())
            return {};
        const QJsonObject object = value.toObject();
        const QJsonValue id = object.value(QLatin1String("id"));
        const QJsonValue bookmark = object.value(QLatin1String("bookmark"));
        const QJsonValue path = object.value(QLatin1String("path"));
        const QJsonValue name = object.value(QLatin1String("name"));
        if (!id.isString() || !bookmark.isString() || !path.isString() || !name.isString())
            return {};
        list.append({id.toString(), bookmark.toString(), path.toString(), name.toString()});
    }
    return list;
}

// The keys must match those in parse(), because saveStored() reads this output back before it
// writes.
QByteArray encode(const QList<Stored>& list)
{
    QJsonArray array;
    for (const Stored& entry : list) {
        array.append(QJsonObject{{QStringLiteral("id"), entry.id},
                                 {QStringLiteral("bookmark"), entry.bookmark},
                                 {QStringLiteral("path"), entry.path},
                                 {QStringLiteral("name"), entry.name}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

}  // namespace

platform::UserDefaults& userDefaults()
{
    // Loaded once into a local, so the pointer that was tested is the one used even if another
    // thread changes it in between.
    if (platform::UserDefaults* own = g_testDefaults.load())
        return *own;
    return platform::UserDefaults::standard();
}

void setUserDefaultsForTesting(platform::UserDefaults* defaults)
{
    g_testDefaults.store(defaults);
}

bool isUnder(const QString& path, const QString& folder)
{
    if (folder.isEmpty() || path.isEmpty() || path == folder)
        return false;
    // The root needs its own case because it already ends in a slash, so the separator test below
    // would fail for it.
    if (folder == QLatin1String("/"))
        return path.startsWith(u'/');
    // The separator test keeps siblings apart: "/a/bcd" starts with "/a/b" but has "c" at index 4,
    // while "/a/b/c" has the slash there. The length test leaves out "/a/b/", which names the
    // folder itself.
    return path.size() > folder.size() + 1 && path.startsWith(folder) && path.at(folder.size()) == u'/';
}

bool isSameOrUnder(const QString& path, const QString& folder)
{
    // The empty test keeps an empty path from matching an empty folder.
    return !folder.isEmpty() && (path == folder || isUnder(path, folder));
}

// Walks the parts from a stack and puts the parts of each link's target back onto it, so
// `resolved` only ever holds parts already checked or taken as written. With "/tmp" linking to
// "private/tmp" and "a" being no link, "/tmp/a/../b" becomes "/private/tmp/b".
QString canonicalPath(const QString& input)
{
    if (input.isEmpty())
        return {};
    const QString absolute = input.startsWith(u'/') ? input : QDir::currentPath() + u'/' + input;
    QStringList pending = absolute.split(u'/', Qt::SkipEmptyParts);
    std::reverse(pending.begin(), pending.end());  // taken from the back
    QString resolved;                              // empty: "/"
    bool missing = false;
    int hops = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeLast();
        if (part == QLatin1String("."))
            continue;
        // At the root there is no slash to find: lastIndexOf() gives -1, max() makes it 0, and
        // ".." stays at the root.
        if (part == QLatin1String("..")) {
            // `resolved` holds no link, so its parent is the kernel's parent too.
            resolved.truncate(std::max<qsizetype>(0, resolved.lastIndexOf(u'/')));
            continue;
        }
        const QString candidate = resolved + u'/' + part;
        if (!missing) {
            const QByteArray encoded = QFile::encodeName(candidate);
            struct stat info {};
            // lstat() looks at the link itself, where stat() would follow it. After the first
            // failed lookup the remaining parts are joined without asking the file system.
            if (::lstat(encoded.constData(), &info) != 0) {
                // The rest does not exist (yet): it is taken as written.
                missing = true;
            } else if (S_ISLNK(info.st_mode)) {
                if (++hops > maxLinkHops)
                    return {};
                QByteArray target(4096, Qt::Uninitialized);
                const ssize_t length = ::readlink(encoded.constData(), target.data(), target.size());
                // readlink() cuts a long target without an error, so a completely filled buffer
                // may be incomplete and is refused; 4095 bytes is the longest target accepted.
                if (length <= 0 || length >= target.size())
                    return {};
                target.truncate(length);
                const QString text = QFile::decodeName(target);
                // An absolute target starts again from the root. A relative one continues from
                // `resolved`, which is still the directory holding the link because the candidate
                // was not taken over.
                if (text.startsWith(u'/'))
                    resolved.clear();
                // Reversed like the original parts, so the target's first part is taken next,
                // ahead of what followed the link.
                QStringList parts = text.split(u'/', Qt::SkipEmptyParts);
                std::reverse(parts.begin(), parts.end());
                pending.append(parts);
                continue;
            }
        }
        resolved = candidate;
    }
    return resolved.isEmpty() ? QStringLiteral("/") : resolved;
}

QList<Stored> loadStored()
{
    return parse(userDefaults().dataValue(QString::fromLatin1(storageKey)));
}

void saveStored(const QList<Stored>& list)
{
    // The mutex is recursive because add(), remove() and loadFolders() already hold it when they
    // call this.
    std::lock_guard lock(g_writeMutex);
    const QByteArray data = encode(list);
    // What cannot be read back is not written: the previous list stays.
    if (parse(data) != list) {
        DiagnosticLog::record(DiagnosticLevel::Error, DiagnosticCategory::Storage,
                              QStringLiteral("scan_folder_bookmarks_encode_failed"));
        return;
    }
    userDefaults().setValue(QString::fromLatin1(storageKey), data);
}

QList<Stored> deduplicated(QList<Stored> list)
{
    // A parent's path is shorter than any path below it, so after sorting one pass is enough:
    // "/a/b/c", "/a", "/a/b" becomes "/a", "/a/b", "/a/b/c", and only "/a" is kept. Among equal
    // paths the stable sort keeps the one listed first.
    std::stable_sort(list.begin(), list.end(),
                     [](const Stored& a, const Stored& b) { return a.path.size() < b.path.size(); });
    QSet<QString> kept;
    const auto covered = [&kept](const QString& path) {
        if (kept.contains(path))
            return true;
        // An empty path lies under nothing; only a second empty one is dropped, by the test above.
        if (path.isEmpty())
            return false;
        // The loop below stops before the leading slash, so a kept root has to be looked up here.
        if (path.startsWith(u'/') && kept.contains(QStringLiteral("/")))
            return true;
        // Looks up each ancestor, nearest first: for "/a/b/c" these are "/a/b" and "/a". The
        // condition also keeps slash - 1 from going negative, which lastIndexOf() would count from
        // the end.
        for (qsizetype slash = path.lastIndexOf(u'/'); slash > 0; slash = path.lastIndexOf(u'/', slash - 1)) {
            if (kept.contains(path.left(slash)))
                return true;
        }
        return false;
    };
    QList<Stored> result;
    result.reserve(list.size());
    for (Stored& entry : list) {
        if (covered(entry.path))
            continue;
        // Copied into the set before the entry is moved from on the next line.
        kept.insert(entry.path);
        result.append(std::move(entry));
    }
    return result;
}

bool add(const QString& path)
{
    std::lock_guard lock(g_writeMutex);
    QList<Stored> list = loadStored();
    // Strictly under: a folder that is itself listed is not covered, so adding it again goes on
    // and replaces its entry with a new id and bookmark.
    const auto coveredByParent = [&list](const QString& candidate) {
        return std::any_of(list.begin(), list.end(), [&](const Stored& e) { return isUnder(candidate, e.path); });
    };
    const QString wanted = canonicalPath(path);
    if (!wanted.isEmpty() && coveredByParent(wanted))
        return false;

    Bookmark::Error error;
    // Resolved straight after creation, so only a bookmark that can be read back is stored. Both
    // steps fill the same error, and the log shows whichever failed.
    const auto bookmark = Bookmark::create(path, &error);
    const auto made = bookmark ? Bookmark::resolve(*bookmark, &error) : std::nullopt;
    if (!made) {
        logError("security_scoped_bookmark_create_failed", error);
        return false;
    }
    // The bookmark names the folder as it really is; that path is what gets stored.
    const QString newPath = made->path;
    // The resolved path can differ from the one computed above, so coverage is tested again for
    // it.
    if (newPath != wanted && coveredByParent(newPath))
        return false;
    // The new folder takes over whatever lies inside it: adding "/a" drops "/a/b" and "/a/c".
    list.removeIf([&newPath](const Stored& e) { return isSameOrUnder(e.path, newPath); });
    // Taken from the path as given, so a folder chosen through a link keeps the link's name. "."
    // and ".." name nothing, and the real folder's name is used for them.
    QString name = lastComponent(path);
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        name = lastComponent(newPath);
    list.append({newId(), QString::fromLatin1(bookmark->toBase64()), newPath, name});
    saveStored(deduplicated(std::move(list)));
    return true;
}

void remove(const QString& id)
{
    std::lock_guard lock(g_writeMutex);
    QList<Stored> list = loadStored();
    // An unknown id removes nothing, but the list is still deduplicated and written.
    list.removeIf([&id](const Stored& e) { return e.id == id; });
    saveStored(deduplicated(std::move(list)));
}

QList<AuthorizedScanFolder> loadFolders()
{
    const QList<Stored> list = loadStored();
    QList<AuthorizedScanFolder> folders;
    struct Refresh {
        QString bookmark;
        QString path;
    };
    // Keyed by id and not by position, because the list may have changed by the time it is read
    // again below.
    QHash<QString, Refresh> refreshed;
    for (const Stored& entry : list) {
        Bookmark::Error error;
        const auto bytes = decodeBookmark(entry.bookmark);
        // A text that is not Base64 never reaches resolve(), so it gets an error of its own for
        // the shared log call below.
        if (!bytes)
            error = {QStringLiteral("SecurityBookmark"), 2, QStringLiteral("the bookmark is not Base64")};
        const auto resolved = bytes ? Bookmark::resolve(*bytes, &error) : std::nullopt;
        if (!resolved) {
            logError("security_scoped_bookmark_resolve_failed", error);
            continue;
        }
        if (resolved->stale) {
            DiagnosticLog::record(DiagnosticLevel::Notice, DiagnosticCategory::Permission,
                                  QStringLiteral("security_scoped_bookmark_stale"));
            // A new folder stands where the granted one stood: the entry keeps its id (the
            // list the user sees must stay removable) and takes the new folder's bookmark.
            Bookmark::Error createError;
            // If no new bookmark can be made, the folder is still returned with its resolved path
            // and the stored entry stays as it was.
            if (const auto fresh = Bookmark::create(resolved->path, &createError))
                refreshed.insert(entry.id, {QString::fromLatin1(fresh->toBase64()), resolved->path});
            else
                logError("security_scoped_bookmark_create_failed", createError);
        }
        const QString name = entry.name.isEmpty() ? lastComponent(resolved->path) : entry.name;
        folders.append({entry.id, resolved->path, name.isEmpty() ? resolved->path : name,
                        UserPaths::abbreviated(resolved->path)});
    }
    // The usual case ends here, without taking the lock or writing.
    if (refreshed.isEmpty())
        return folders;

    std::lock_guard lock(g_writeMutex);
    // Read again: another writer may have changed the list since.
    QList<Stored> current = loadStored();
    // Only entries still present are updated, so one that was removed in the meantime does not
    // come back.
    for (Stored& entry : current) {
        const auto found = refreshed.constFind(entry.id);
        if (found != refreshed.constEnd()) {
            entry.bookmark = found->bookmark;
            entry.path = found->path;
        }
    }
    // A refreshed path may now equal or lie under another entry's path.
    current = deduplicated(std::move(current));
    saveStored(current);
    QSet<QString> survivors;
    for (const Stored& entry : current)
        survivors.insert(entry.id);
    // Drops a refreshed folder whose entry was deduplicated away or removed meanwhile. The others
    // are returned as the first pass resolved them.
    folders.removeIf([&](const AuthorizedScanFolder& f) { return refreshed.contains(f.id) && !survivors.contains(f.id); });
    return folders;
}

}  // namespace AuthorizedScanFolders

}  // namespace hl
