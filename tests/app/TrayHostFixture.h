// A tray host for the tests of the menu-bar icon: Debian's trayer on the test's X display, up and
// holding the tray selection before the test starts, ended by its process when the test ends.
#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>

namespace hl::test {

inline void stopTrayer(QProcess& trayer)
{
    if (trayer.state() != QProcess::NotRunning) {
        trayer.terminate();
        if (!trayer.waitForFinished(3000)) {
            trayer.kill();
            trayer.waitForFinished(3000);
        }
    }
}

// One start of trayer: true once its panel is on the display within `waitMs`.
inline bool startTrayerOnce(QProcess& trayer, const QString& program, int waitMs)
{
    trayer.start(program, {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                           QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                           QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                           QStringLiteral("24")});
    if (!trayer.waitForStarted(5000))
        return false;
    // The panel window appears once trayer holds the tray selection. On a busy machine trayer
    // and each listing of the windows take their time: the wait ends when the panel is there.
    QDeadlineTimer deadline(waitMs);
    bool ready = false;
    QByteArray windows;
    while (!ready && !deadline.hasExpired() && trayer.state() == QProcess::Running) {
        QProcess info;
        info.setProcessChannelMode(QProcess::MergedChannels);
        info.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
        info.waitForFinished(10000);
        windows = info.readAll();
        ready = windows.contains("(\"panel\" \"trayer\")");
        if (!ready)
            QThread::msleep(100);
    }
    if (!ready) {
        // What became of it and what the display holds, for the test's output.
        QByteArray where;
        if (trayer.state() == QProcess::Running) {
            QFile wchan(QStringLiteral("/proc/%1/wchan").arg(trayer.processId()));
            if (wchan.open(QIODevice::ReadOnly))
                where = wchan.readAll();
        }
        std::fprintf(stderr, "trayer %s (waiting in %s), exit code %d: %s\nthe display's windows:\n%s\n",
                     trayer.state() == QProcess::Running ? "running" : "ended",
                     where.isEmpty() ? "?" : where.constData(), trayer.exitCode(),
                     trayer.readAllStandardError().constData(), windows.constData());
    }
    return ready;
}

// Starts trayer on the test's display and waits until it holds the tray selection; false when
// it did not come up. Now and then, on a busy machine, a trayer stays up without ever putting
// up its panel (no window of it on the display, however long the wait): such a one is ended
// and trayer started again, each wait longer than the one before, and the output says so.
inline bool startTrayer(QProcess& trayer, const QString& program)
{
    constexpr int attempts = 3;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        const int waitMs = 10000 * attempt;
        if (startTrayerOnce(trayer, program, waitMs)) {
            QThread::msleep(200);
            return true;
        }
        stopTrayer(trayer);
        if (attempt < attempts)
            std::fprintf(stderr, "trayer's panel did not come within %d s: starting trayer again (start %d of %d)\n",
                         waitMs / 1000, attempt + 1, attempts);
    }
    return false;
}

class TrayHostFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display: run under xvfb-run";
        m_program = QStandardPaths::findExecutable(QStringLiteral("trayer"));
        if (m_program.isEmpty())
            GTEST_SKIP() << "trayer is not installed (scripts/setup.sh installs it)";
        ASSERT_TRUE(startTrayer(m_trayer, m_program)) << "trayer did not come up";
    }
    void TearDown() override { stopTrayer(m_trayer); }

    QString m_program;
    QProcess m_trayer;
};

}  // namespace hl::test
