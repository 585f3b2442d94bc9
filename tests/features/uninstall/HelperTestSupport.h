// The fake root helper as a child process on a temp socket, and reading what the diagnostic
// log wrote during a test.
#pragma once

#include "core/DiagnosticLog.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace hl::test {

class FakeHelperProcess {
public:
    // Starts the fake helper listening on `socket`, answering by `rules` (see FakeHelper.cpp).
    FakeHelperProcess(const QString& socket, const QString& requestLog, const QStringList& rules, bool dropBeforeListen = false)
        : m_socket(socket), m_requestLog(requestLog)
    {
        QStringList arguments{socket, requestLog};
        if (dropBeforeListen)
            arguments << QStringLiteral("--drop-before-listen");
        arguments << rules;
        m_process.start(QStringLiteral(HL_FAKE_HELPER), arguments);
        EXPECT_TRUE(m_process.waitForStarted(5000));
        // The socket file appears at bind(), a moment before listen(): a connection in between
        // would be refused. The helper tells when it listens.
        QDeadlineTimer deadline(10000);
        QByteArray told;
        while (!told.contains("listening\n") && !deadline.hasExpired() && m_process.state() == QProcess::Running)
            if (m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
                told += m_process.readAllStandardOutput();
        EXPECT_TRUE(told.contains("listening\n")) << "the fake helper did not start listening";
    }
    ~FakeHelperProcess() { stop(); }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();  // our own child, by its pid
            m_process.waitForFinished(5000);
        }
        QFile::remove(m_socket);
    }

    // The requests it received, in order.
    QList<QJsonObject> requests() const
    {
        QList<QJsonObject> result;
        QFile file(m_requestLog);
        if (!file.open(QIODevice::ReadOnly))
            return result;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty())
                result.append(QJsonDocument::fromJson(line).object());
        return result;
    }
    int requestCount(const QString& method) const
    {
        int count = 0;
        for (const QJsonObject& request : requests())
            count += request.value(QStringLiteral("method")).toString() == method;
        return count;
    }

private:
    QString m_socket;
    QString m_requestLog;
    QProcess m_process;
};

// Everything the diagnostic log writes from the moment of construction.
class LogCapture {
public:
    LogCapture()
    {
        DiagnosticLog::store().flush();
        m_start = QFile(DiagnosticLog::store().currentFilePath()).size();
    }
    QString text() const
    {
        DiagnosticLog::store().flush();
        QFile file(DiagnosticLog::store().currentFilePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        file.seek(m_start);
        return QString::fromUtf8(file.readAll());
    }
    // The lines naming `event`.
    QStringList lines(const QString& event) const
    {
        QStringList result;
        for (const QString& line : text().split(u'\n'))
            if (line.contains(u' ' + event + u' ') || line.endsWith(u' ' + event))
                result.append(line);
        return result;
    }

private:
    qint64 m_start = 0;
};

}  // namespace hl::test
