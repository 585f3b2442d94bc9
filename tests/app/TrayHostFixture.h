// A tray host for the tests of the menu-bar icon: Debian's trayer on the test's X display, up and
// holding the tray selection before the test starts, ended by its process when the test ends.
#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

namespace hl::test {

class TrayHostFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display: run under xvfb-run";
        const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
        if (trayer.isEmpty())
            GTEST_SKIP() << "trayer is not installed (scripts/setup.sh installs it)";
        m_trayer.start(trayer, {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                                QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                                QStringLiteral("24")});
        ASSERT_TRUE(m_trayer.waitForStarted(5000));
        // The panel window appears once trayer holds the tray selection.
        QDeadlineTimer deadline(5000);
        bool ready = false;
        while (!ready && !deadline.hasExpired()) {
            QProcess info;
            info.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
            info.waitForFinished(3000);
            ready = info.readAllStandardOutput().contains("(\"panel\" \"trayer\")");
            if (!ready)
                QThread::msleep(100);
        }
        ASSERT_TRUE(ready) << "trayer did not come up";
        QThread::msleep(200);
    }
    void TearDown() override
    {
        if (m_trayer.state() != QProcess::NotRunning) {
            m_trayer.terminate();
            if (!m_trayer.waitForFinished(3000))
                m_trayer.kill();
        }
    }

    QProcess m_trayer;
};

}  // namespace hl::test
