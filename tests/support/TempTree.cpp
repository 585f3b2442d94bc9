/*
 * Removes trees through TreeWalk; both TempDir constructors switch off QTemporaryDir's own
 * removal, leaving it to the destructor.
 */
#include "TempTree.h"

#include "core/TreeWalker.h"

#include <QDir>
#include <QFile>

#include <cerrno>

namespace hl::test {

bool removeTree(const QString& path)
{
    const int error = TreeWalk::removeTree(QFile::encodeName(path).toStdString());
    return error == 0 || error == ENOENT;
}

TempDir::TempDir() { m_dir.setAutoRemove(false); }

TempDir::TempDir(const QString& name)
    : m_dir(QDir::tempPath() + u'/' + name + QStringLiteral("-XXXXXX"))
{
    m_dir.setAutoRemove(false);
}

TempDir::~TempDir()
{
    // An invalid folder was never created, so nothing is removed.
    if (m_dir.isValid())
        removeTree(m_dir.path());
}

}  // namespace hl::test
