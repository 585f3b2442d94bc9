// Private copies of a browser database, so that a scan never opens, locks or changes the
// browser's own file: the database and its companions (-wal, -shm, -journal) are copied into
// a fresh folder of ours (mkdtemp, 0700; files created exclusively, 0600), read there, and the
// folder is removed on every way out. A copy folder a crash left behind is removed at the next
// scan.
#pragma once

#include "PrivacyModel.h"

#include <QString>

#include <memory>
#include <utility>

namespace hl {

class PrivacyTempCopy {
public:
    // The copy folders are named so, followed by mkdtemp's six characters.
    static constexpr const char* prefix = "tcpriv_";

    struct Options {
        // The home folder the source lies below: no link is followed on the way to it from
        // there (empty: UserPaths::home()).
        QString home;
        // Where the copy folders go (empty: the system's temporary folder).
        QString temporaryRoot;
    };

    // Copies `source` and whichever companions it has. Fails when the source is missing, not
    // a regular file, reached through a link, or cannot be read or written.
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
