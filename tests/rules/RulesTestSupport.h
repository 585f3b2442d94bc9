// Fixtures shared by the rule pack tests: a private support folder and a private bundle.
#pragma once

#include "core/Bundle.h"
#include "core/DeploymentSettings.h"
#include "core/DiagnosticLog.h"
#include "rules/RuleResource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

namespace hl::test {

// Points the override files at a fresh folder for the life of the object.
class ScopedSupportDir {
public:
    ScopedSupportDir() { RuleResource::overrideSupportDirForTesting(m_dir.path() + QStringLiteral("/support")); }
    ~ScopedSupportDir() { RuleResource::overrideSupportDirForTesting({}); }
    QString path() const { return m_dir.path() + QStringLiteral("/support"); }
    QString file(const QString& name) const { return path() + u'/' + name; }
    void write(const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(path());
        QFile f(file(name));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }
    QByteArray read(const QString& name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
};

// A bundle whose Resources/rules holds only what the test writes.
class ScopedBundle {
public:
    ScopedBundle() { Bundle::overrideContentsDirectoryForTesting(m_dir.path()); }
    ~ScopedBundle() { Bundle::overrideContentsDirectoryForTesting(QStringLiteral(HL_TEST_BUNDLE_CONTENTS)); }
    void writeRule(const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(m_dir.path() + QStringLiteral("/Resources/rules"));
        QFile f(m_dir.path() + QStringLiteral("/Resources/rules/") + name + QStringLiteral(".json"));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }

private:
    QTemporaryDir m_dir;
};

// The lines the diagnostic log gains while the object lives.
class LogCapture {
public:
    LogCapture()
    {
        DiagnosticLog::store().flush();
        m_offset = QFileInfo(DiagnosticLog::store().currentFilePath()).size();
    }
    QStringList lines() const
    {
        DiagnosticLog::store().flush();
        QFile f(DiagnosticLog::store().currentFilePath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        f.seek(m_offset);
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // Lines that contain every one of the given pieces.
    int count(const QStringList& pieces) const
    {
        int n = 0;
        for (const QString& line : lines()) {
            bool all = true;
            for (const QString& piece : pieces)
                all = all && line.contains(piece);
            n += all ? 1 : 0;
        }
        return n;
    }

private:
    qint64 m_offset = 0;
};

// Deployment settings with example hosts and, optionally, a signing key of the test's own.
class ScopedDeployment {
public:
    explicit ScopedDeployment(const QString& publicKey = {})
    {
        DeploymentSettings s;
        s.productHost = QStringLiteral("www.example.com");
        s.downloadHost = QStringLiteral("dl.example.com");
        s.trustedDomains = {QStringLiteral("example.com"), QStringLiteral("example.org")};
        s.supportAddress = QStringLiteral("help@example.com");
        s.ruleSigningPublicKeyBase64 = publicKey;
        DeploymentSettings::override(s);
    }
    ~ScopedDeployment() { DeploymentSettings::resetToBuiltIn(); }
};

}  // namespace hl::test
