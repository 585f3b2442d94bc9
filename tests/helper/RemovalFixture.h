// A temporary root for the removal tests: /Applications, /Library/LaunchAgents and
// /Library/LaunchDaemons below a root-owned temporary folder, bundles and property lists in it,
// and the helper's log lines collected.
#pragma once

#include "core/PropertyList.h"
#include "helper/HelperLog.h"
#include "helper/HelperPaths.h"
#include "HelperTestSupport.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <fcntl.h>

#include <mutex>

namespace hl::test::helper {

class TempRoot {
public:
    // `base`: where the temporary root goes (a tmpfs keeps very deep trees quick).
    explicit TempRoot(const QString& base = QDir::tempPath()) : m_dir(base + QStringLiteral("/hl-root-XXXXXX"))
    {
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
        for (const char* folder : {"/Applications", "/Applications/Utilities", "/Library", "/Library/LaunchAgents",
                                   "/Library/LaunchDaemons", "/home"})
            makeFolder(path(folder));
        m_fd = ::open(QFile::encodeName(m_dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        hl::helper::Log::setSinkForTesting([this](hl::helper::Log::Level, const QString& line) {
            std::lock_guard lock(m_logMutex);
            m_log.append(line);
        });
    }
    ~TempRoot()
    {
        hl::helper::Log::setSinkForTesting({});
        ::close(m_fd);
    }

    int fd() const { return m_fd; }
    QString root() const { return m_dir.path(); }
    // The real location of a path as the helper's callers spell it ("/Applications/...").
    QString path(const QString& absolute) const { return m_dir.path() + absolute; }
    QString staging() const { return path(u'/' + QLatin1String(hl::helper::HelperPaths::stagingRelative)); }
    QStringList stagingEntries() const
    {
        return QDir(staging()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    QStringList log() const
    {
        std::lock_guard lock(m_logMutex);
        return m_log;
    }

    // A bundle with Contents/Info.plist and a little content.
    void makeApp(const QString& absolute, const QString& identifier, const QString& type = QStringLiteral("APPL")) const
    {
        const QString bundle = path(absolute);
        makeFolder(bundle);
        makeFolder(bundle + QStringLiteral("/Contents"));
        makeFolder(bundle + QStringLiteral("/Contents/MacOS"));
        QVariantMap info{{QStringLiteral("CFBundleIdentifier"), identifier}, {QStringLiteral("CFBundlePackageType"), type}};
        writeFile(bundle + QStringLiteral("/Contents/Info.plist"), hl::PropertyList::toXml(info));
        writeFile(bundle + QStringLiteral("/Contents/MacOS/program"), QByteArray(5000, 'x'), 0755);
    }
    void makePlist(const QString& absolute, const QString& label, uid_t owner = 0) const
    {
        writeFile(path(absolute), hl::PropertyList::toXml(QVariantMap{{QStringLiteral("Label"), label}}));
        ::chown(QFile::encodeName(path(absolute)).constData(), owner, owner);
    }

private:
    QTemporaryDir m_dir;
    int m_fd = -1;
    mutable std::mutex m_logMutex;
    QStringList m_log;
};

}  // namespace hl::test::helper
