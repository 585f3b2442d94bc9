// The freedesktop.org Trash (home trash and per-volume ".Trash-<uid>"), written here so that a
// failure keeps its errno and the caller can tell a refused permission from anything else.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace hl::platform {

struct TrashedItem {
    QString pathInTrash;      // the item inside "<trash>/files"
    QString infoPath;         // its "<trash>/info/<name>.trashinfo"
    QString originalPath;     // absolute, where it was before
    QDateTime deletionDate;   // local time; invalid when the info file has none
    std::int64_t allocatedBytes = 0;
};

struct TrashOutcome {
    QString trashedPath;      // where the item now lies, when it was moved
    int error = 0;            // errno of the failing step, 0 on success
    QString failedPath;       // the path that step acted on
    bool ok() const { return error == 0; }
};

struct EmptyOutcome {
    int removedCount = 0;
    int failedCount = 0;
    int firstError = 0;
};

class FreedesktopTrash {
public:
    // For a path on another volume than the home trash: the top folder of that volume, or
    // none when the path lies on the home trash's own volume.
    using TopDirectoryResolver = std::function<std::optional<QString>(const QString& path)>;

    // The trash of the user whose home folder is `home` (UserPaths::home() when empty).
    explicit FreedesktopTrash(const QString& home = {}, TopDirectoryResolver resolver = {});

    // "<data home>/Trash": the data home is $XDG_DATA_HOME when that is absolute and inside
    // the home folder, else "<home>/.local/share".
    QString homeTrashPath() const { return m_homeTrash; }

    // Moves `path` (file, folder or link, never followed) into the trash of its volume.
    TrashOutcome trash(const QString& path) const;

    // Items of the home trash and of the volume trashes set below, with their info files.
    QList<TrashedItem> list() const;
    // ".Trash-<uid>" folders of other volumes that list() and empty() also cover. None by
    // default: the user's Trash is the home trash, and other volumes come and go.
    QStringList volumeTrashes() const { return m_volumeTrashes; }
    void setVolumeTrashes(const QStringList& trashes) { m_volumeTrashes = trashes; }

    // Deletes one listed item for good (its files entry first, then its info file).
    int remove(const TrashedItem& item) const;
    // Deletes everything in the home trash and the listed volume trashes.
    EmptyOutcome empty() const;

    // The ".trashinfo" text for an item deleted at `when` ("Path" percent-encoded).
    static QByteArray infoText(const QString& pathField, const QDateTime& when);

private:
    // `location` is set to the item's path as seen from that top: its real path when the top
    // was found by walking up from where it really lies.
    std::optional<QString> topDirectoryFor(const QString& path, dev_t device, QString& location) const;
    TrashOutcome trashInto(const QString& trashRoot, const QString& source, const QString& pathField) const;
    void listInto(const QString& trashRoot, const QString& topDirectory, QList<TrashedItem>& items) const;

    QString m_home;
    QString m_homeTrash;
    TopDirectoryResolver m_resolver;
    QStringList m_volumeTrashes;
};

}  // namespace hl::platform
