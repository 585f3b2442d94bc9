#include "TestHome.h"

#include "core/DiagnosticLog.h"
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

TestHome::~TestHome()
{
    // The log's worker finds its folder in the home when it writes, not when a line is logged:
    // a line still on its way would recreate this home's Library while the folder is being
    // removed, and be left behind. It goes into this home first.
    DiagnosticLog::store().flush();
    UserPaths::overrideHomeForTesting(m_previous);
}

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
