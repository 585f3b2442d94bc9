// A tray host for the tests of the menu-bar icon: Debian's trayer on the test's X display, up and
// holding the tray selection before the test starts, ended by its process when the test ends.
#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>

namespace hl::test {

// Starts trayer on the test's display and waits until it holds the tray selection; false when
// it did not come up.
inline bool startTrayer(QProcess& trayer, const QString& program)
{
    trayer.start(program, {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                           QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                           QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                           QStringLiteral("24")});
    if (!trayer.waitForStarted(5000))
        return false;
    // The panel window appears once trayer holds the tray selection. On a busy machine trayer
    // and each listing of the windows take their time: the wait ends when the panel is there.
    QDeadlineTimer deadline(30000);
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
        // What became of it and what the display holds, for the failure's report.
        std::fprintf(stderr, "trayer %s, exit code %d: %s\nthe display's windows:\n%s\n",
                     trayer.state() == QProcess::Running ? "running" : "ended", trayer.exitCode(),
                     trayer.readAllStandardError().constData(), windows.constData());
        return false;
    }
    QThread::msleep(200);
    return ready;
}

inline void stopTrayer(QProcess& trayer)
{
    if (trayer.state() != QProcess::NotRunning) {
        trayer.terminate();
        if (!trayer.waitForFinished(3000))
            trayer.kill();
    }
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
