// A place for programs named for a later start (a login entry's agent, the main program the login
// agent starts). Such a program passes TrustedProgram::refusalForLater only where no folder above
// it is open to others, sticky or not: nothing below /tmp, /var/tmp or /dev/shm. The tests of that
// rule must not depend on where the temporary folder or the checkout lie (CI clones below /tmp).
//
// The place is the temporary folder when it passes. Otherwise, as root, the test process enters a
// private mount namespace and mounts a fresh tmpfs (root's, 0755) on an existing root-owned folder
// that passes (/mnt, /media, /srv or /opt): seen by this process and its children only, gone with
// them, the real folder untouched. A namespace holds only for the thread that enters it, so it is
// entered while the process has no other thread: at static initialization, in every binary that
// includes this header, before main and before Qt starts threads. Not root and the temporary
// folder does not pass: there is none, and the tests that need it skip, naming why (they are
// listed under ROOT in their hl_test).
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace hl::test {

// Where LaterDirs are made; empty when there is no such place.
QString laterPlace();
// Why there is none, in a sentence naming the temporary folder and what to do; empty when there is.
QString laterPlaceMissing();

// A fresh folder in the place for programs named for later, removed with everything in it when it
// goes. Made 0700 like any temporary folder: a test that drops to another user opens it up itself.
class LaterDir {
public:
    // Named `name`-XXXXXX (six random letters).
    explicit LaterDir(const QString& name = QStringLiteral("later"));
    ~LaterDir();
    LaterDir(const LaterDir&) = delete;
    LaterDir& operator=(const LaterDir&) = delete;

    bool isValid() const { return m_dir && m_dir->isValid(); }
    QString path() const { return isValid() ? m_dir->path() : QString(); }
    QString filePath(const QString& name) const { return isValid() ? m_dir->filePath(name) : QString(); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// The build's bundle (its Contents folder) where its agent may be named in a login entry: the
// build's own when the agent passes refusalForLater there, else a bundle in a LaterDir holding a
// copy of the agent, everything else of the build's bundle linked. Invalid when neither can be.
class LaterBundle {
public:
    LaterBundle();
    ~LaterBundle();
    LaterBundle(const LaterBundle&) = delete;
    LaterBundle& operator=(const LaterBundle&) = delete;

    bool isValid() const { return !m_contents.isEmpty(); }
    QString contents() const { return m_contents; }

private:
    std::unique_ptr<LaterDir> m_dir;
    QString m_contents;
};

namespace detail {
// Finds or makes the place; the first call decides, later ones answer the same.
bool prepareLaterPlace();
// Made at static initialization in each binary that includes this header.
inline const bool laterPlacePrepared = prepareLaterPlace();
}  // namespace detail

}  // namespace hl::test
