// A developer tool's stand-in for clean-ups that a stop must cut short: when run it tells it
// started (a file beside it), then works until it is stopped.
#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

namespace hl::test {

class WorkingTool {
public:
    explicit WorkingTool(const QString& name)
        : m_path(m_folder.filePath(name)), m_started(m_folder.filePath(QStringLiteral("started")))
    {
        QFile script(m_path);
        m_ready = script.open(QIODevice::WriteOnly)
            && script.write("#!/bin/sh\n: > '" + QFile::encodeName(m_started) + "'\nexec sleep 600\n") > 0;
        script.close();
        m_ready = m_ready && script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    bool ready() const { return m_ready; }
    const QString& path() const { return m_path; }
    bool started() const { return QFileInfo::exists(m_started); }

private:
    QTemporaryDir m_folder;
    QString m_path;
    QString m_started;
    bool m_ready = false;
};

}  // namespace hl::test
