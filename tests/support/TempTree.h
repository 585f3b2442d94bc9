// Temporary folders a test may fill with anything: names that are not text, read-only or
// unreadable folders. QTemporaryDir gives up on such names and leaves the tree behind; these
// go through the walker, which removes by raw names relative to held descriptors.
#pragma once

#include <QString>
#include <QTemporaryDir>

namespace hl::test {

// Removes `path` and everything below it, never following a link. True once nothing is left
// there (also when there was nothing to begin with).
bool removeTree(const QString& path);

// A fresh folder in the temporary folder, removed with everything in it when it goes.
class TempDir {
public:
    TempDir();
    // Named `name`-XXXXXX (six random letters) instead of after the program.
    explicit TempDir(const QString& name);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

}  // namespace hl::test
