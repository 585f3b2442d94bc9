// Fixtures shared by the rule pack tests: a private support folder and a private bundle.
#pragma once

#include "core/Bundle.h"
#include "rules/RuleResource.h"

#include <QDir>
#include <QFile>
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

}  // namespace hl::test
