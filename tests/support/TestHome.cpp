#include "TestHome.h"

#include "core/UserPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace hl::test {

TestHome::TestHome()
    : m_previous(UserPaths::home())
{
    UserPaths::overrideHomeForTesting(m_dir.path());
}

TestHome::~TestHome() { UserPaths::overrideHomeForTesting(m_previous); }

QString TestHome::write(const QString& relative, const QByteArray& contents) const
{
    const QString path = file(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(contents);
    return path;
}

QString TestHome::mkdir(const QString& relative) const
{
    const QString path = file(relative);
    QDir().mkpath(path);
    return path;
}

}  // namespace hl::test
