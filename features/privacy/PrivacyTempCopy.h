// Private copies of a browser database, so that a scan never opens, locks or changes the
// browser's own file: the database and its companions (-wal, -shm, -journal) are copied into
// a fresh folder of ours (mkdtemp, 0700; files created exclusively, 0600), read there, and the
// folder is removed on every way out. A copy folder a crash left behind is removed at the next
// scan. Holes of the files stay holes in the copies, and a store whose data would not fit is
// not copied at all: the temporary folder is often a small memory file system that others
// need too.
#pragma once

#include "PrivacyModel.h"

#include <QString>

#include <memory>
#include <utility>

namespace hl {

// Where and how much a copy may take (PrivacyTempCopy::Options).
struct PrivacyTempCopyOptions {
    // The home folder the source lies below: no link is followed on the way to it from
    // there (empty: UserPaths::home()).
    QString home;
    // Where the copy folders go (empty: the system's temporary folder).
    QString temporaryRoot;
    // The most data the database and its companions may hold together to be copied.
    qint64 maxBytes = qint64(1) << 30;
    // What the copies must leave free on the file system they go to.
    qint64 keepFreeBytes = qint64(32) << 20;
};

class PrivacyTempCopy {
public:
    // The copy folders are named so, followed by mkdtemp's six characters.
    static constexpr const char* prefix = "tcpriv_";

    using Options = PrivacyTempCopyOptions;

    // Copies `source` and whichever companions it has. Fails when the source is missing, not
    // a regular file, reached through a link, or cannot be read or written, and (EFBIG) when
    // the data of the database and its companions together exceed `maxBytes` or the free
    // space of the copy's file system less `keepFreeBytes`. A companion that cannot be opened
    // or whose copy breaks off for another reason is left out, never half there.
    static Fallible<std::unique_ptr<PrivacyTempCopy>> make(const QString& source, const Options& options = {});

    // Runs `body` on the path of a copy of `source` and removes the copy afterwards.
    template <class Body>
    static auto read(const QString& source, Body&& body, const Options& options = {})
        -> decltype(body(QString()))
    {
        auto copy = make(source, options);
        if (!copy.ok())
            return copy.error();
        return body(copy.value()->path());
    }

    // Removes copy folders of this user that no copy holds any more (a crash's), answers how
    // many. A folder in use is locked by its copy and left alone.
    static int removeStale(const QString& temporaryRoot = {});

    ~PrivacyTempCopy();
    PrivacyTempCopy(const PrivacyTempCopy&) = delete;
    PrivacyTempCopy& operator=(const PrivacyTempCopy&) = delete;

    // The copy of the database; its companions beside it carry the same name and suffix.
    QString path() const { return m_folder + QStringLiteral("/db"); }
    QString folder() const { return m_folder; }

private:
    PrivacyTempCopy(QString root, QString folder, int folderFd)
        : m_root(std::move(root)), m_folder(std::move(folder)), m_folderFd(folderFd)
    {
    }

    QString m_root;
    QString m_folder;
    int m_folderFd = -1;  // held with an exclusive lock until the folder is gone
};

}  // namespace hl
