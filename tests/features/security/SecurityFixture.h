// A made-up machine for the security scan: a home and a system root in a temporary folder, each
// with its launchd and autostart folders, and builders for signatures, property lists and entries.
#pragma once

#include "features/security/SecurityRemoval.h"
#include "features/security/SecurityScanner.h"

#include "TempTree.h"
#include "core/PropertyList.h"
#include "rules/ThreatSignatures.h"

#include <QDir>
#include <QFile>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace hl::test {

inline ThreatSignature plainSignature(const QString& id, qint64 severity, QStringList match,
                                      std::optional<ThreatRemediation> remediation = std::nullopt)
{
    ThreatSignature s;
    s.id = id;
    s.name = id + QStringLiteral(" 广告程序");
    s.category = QStringLiteral("adware");
    s.severity = severity;
    s.match = std::move(match);
    s.remediation = std::move(remediation);
    return s;
}

inline ThreatEvidence evidence(QStringList filenames, QStringList labels, QStringList programPaths,
                               QStringList arguments, qint64 minimumMatches = 2)
{
    return ThreatEvidence{std::move(filenames), std::move(labels), std::move(programPaths), std::move(arguments),
                          minimumMatches};
}

inline ThreatSignature evidenceSignature(const QString& id, qint64 severity, std::vector<ThreatEvidence> rules,
                                         std::optional<ThreatRemediation> remediation = std::nullopt)
{
    ThreatSignature s;
    s.id = id;
    s.name = id;
    s.category = QStringLiteral("trojan");
    s.severity = severity;
    s.evidence = std::move(rules);
    s.remediation = std::move(remediation);
    s.references = QStringList{QStringLiteral("https://example.org/threats")};
    return s;
}

inline QByteArray plistBytes(const QVariantMap& map) { return PropertyList::toXml(map); }

inline QVariantMap launchd(const QString& label, const QStringList& arguments, const QString& program = {})
{
    QVariantMap map{{QStringLiteral("Label"), label}};
    if (!arguments.isEmpty()) {
        QVariantList list;
        for (const QString& argument : arguments)
            list << argument;
        map.insert(QStringLiteral("ProgramArguments"), list);
    }
    if (!program.isEmpty())
        map.insert(QStringLiteral("Program"), program);
    return map;
}

inline QByteArray desktopEntry(const QString& exec, const QString& name = QStringLiteral("Helper"))
{
    return "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=" + exec.toUtf8() + "\n";
}

// The folders of a home and of a system, below one temporary folder.
struct SecurityTree {
    // In the run's temporary folder, which the users a test drops to may pass through (the
    // test command opens it to them).
    TempDir temp{QStringLiteral("hl-security")};
    QString root;
    SecurityEnvironment environment;

    SecurityTree()
    {
        root = QDir(temp.path()).canonicalPath();
        ::chmod(QFile::encodeName(root).constData(), 0755);
        environment.home = root + QStringLiteral("/home");
        environment.userAgentsDir = environment.home + QStringLiteral("/Library/LaunchAgents");
        environment.globalAgentsDir = root + QStringLiteral("/Library/LaunchAgents");
        environment.globalDaemonsDir = root + QStringLiteral("/Library/LaunchDaemons");
        environment.autostart.user = environment.home + QStringLiteral("/.config/autostart");
        environment.autostart.system = {root + QStringLiteral("/etc/xdg/autostart")};
        for (const PersistenceFolder& folder : environment.persistenceFolders())
            QDir().mkpath(folder.path);
    }

    QString path(const QString& relative) const { return root + u'/' + relative; }
    QString write(const QString& relative, const QByteArray& bytes) const
    {
        const QString full = path(relative);
        QDir().mkpath(full.section(u'/', 0, -2));
        QFile f(full);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << full.toStdString();
        f.write(bytes);
        return full;
    }
    bool exists(const QString& relative) const
    {
        struct stat st {};
        return ::lstat(QFile::encodeName(path(relative)).constData(), &st) == 0;
    }
    // A removal environment on this tree; the protected roots the tree itself lies in are left
    // out, so its programs can be judged by their rules.
    RemovalEnvironment removal() const
    {
        RemovalEnvironment r;
        r.locations = environment;
        r.uid = ::getuid();
        for (const QString& protectedRoot : SecurityScanner::protectedRoots())
            if (!(root == protectedRoot || root.startsWith(protectedRoot + u'/')))
                r.protectedRoots << protectedRoot;
        r.launcher = AdministratorScript::Launcher{QStringLiteral("/usr/bin/env"), QStringLiteral("/bin/sh")};
        r.autostartEntryRunning = [](const QString&, const QByteArray&) { return false; };
        return r;
    }
};

}  // namespace hl::test
