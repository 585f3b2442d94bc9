// A fixture bundle for the login agent: X.app/Contents with an Info.plist and programs in MacOS/,
// laid out in a temporary folder whose path holds blanks, quotes, "%" and "$". The folder is a
// TempDir, or a LaterDir for a bundle whose main program the agent is to start.
#pragma once

#include "LaterTemp.h"
#include "TempTree.h"
#include "core/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <sys/stat.h>
#include <unistd.h>

namespace hl::test {

template <class Dir>
struct BasicAgentBundle {
    Dir dir;
    QString bundle;

    // `folderName` is the bundle's own name, "Fix $ture 'q' %d.app" unless given.
    explicit BasicAgentBundle(const QString& folderName = QStringLiteral("Fix $ture \"q\" 'a' %d.app"))
        : bundle(QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/with blank/") + folderName)
    {
        QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"));
    }

    QString macos(const QString& name) const { return bundle + QStringLiteral("/Contents/MacOS/") + name; }

    // An id no other run of the program on this machine shares.
    static QString uniqueIdentifier() { return QStringLiteral("app.qtz.Harrowlight.test%1").arg(::getpid()); }

    bool writeInfoPlist(const QString& identifier) const
    {
        return writeFile(bundle + QStringLiteral("/Contents/Info.plist"),
                         PropertyList::toXml(QVariantMap{{QStringLiteral("CFBundleIdentifier"), identifier},
                                                         {QStringLiteral("CFBundleExecutable"), QStringLiteral("harrowlight")}}));
    }
    static bool writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }
    // A copy of a program, executable.
    static bool install(const QString& from, const QString& to)
    {
        QDir().mkpath(QFileInfo(to).path());
        QFile::remove(to);
        return QFile::copy(from, to) && ::chmod(QFile::encodeName(to).constData(), 0755) == 0;
    }
};
using AgentBundle = BasicAgentBundle<TempDir>;

}  // namespace hl::test
