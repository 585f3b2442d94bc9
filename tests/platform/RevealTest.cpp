// Revealing a file: the file manager gets a file:// URI of the item; when it does not answer,
// the folder holding the item is opened instead.
#include "platform/Reveal.h"
#include "ScopedEnvironment.h"

#include "PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace hl::platform;

namespace {

struct Recorder {
    QList<QStringList> shown;
    QList<QUrl> opened;
    bool accept = true;
    bool answerLater = false;
    std::function<void(bool)> pending;

    Reveal::Environment environment()
    {
        Reveal::Environment e;
        e.showItems = [this](const QStringList& uris, std::function<void(bool)> done) {
            shown << uris;
            if (answerLater)
                pending = std::move(done);
            else
                done(accept);
        };
        e.openUrl = [this](const QUrl& url) {
            opened << url;
            return true;
        };
        return e;
    }
};

class RevealTest : public ::testing::Test {
protected:
    void SetUp() override { m_previous = Reveal::setEnvironmentForTesting(recorder.environment()); }
    void TearDown() override { Reveal::setEnvironmentForTesting(m_previous); }
    Recorder recorder;

private:
    Reveal::Environment m_previous;
};

}  // namespace

TEST_F(RevealTest, TheFileManagerGetsAnEncodedFileUri)
{
    Reveal::reveal(QStringLiteral("/Applications/My App #2.app"));
    ASSERT_EQ(recorder.shown.size(), 1);
    EXPECT_EQ(recorder.shown.first(), QStringList{QStringLiteral("file:///Applications/My%20App%20%232.app")});
    EXPECT_TRUE(recorder.opened.isEmpty());
}

TEST_F(RevealTest, WithoutAFileManagerTheParentFolderOpens)
{
    QTemporaryDir dir;
    const QString item = dir.filePath(QStringLiteral("Harrowlight.app"));
    recorder.accept = false;
    Reveal::reveal(item);
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened.first(), QUrl::fromLocalFile(dir.path()));

    // The fallback waits for the file manager's answer.
    recorder.opened.clear();
    recorder.answerLater = true;
    Reveal::reveal(item);
    EXPECT_TRUE(recorder.opened.isEmpty());
    ASSERT_TRUE(recorder.pending);
    recorder.pending(false);
    EXPECT_EQ(recorder.opened.size(), 1);
}

namespace {


// A file manager on a private bus that records what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;
public slots:
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        shown << uris;
    }
};

}  // namespace

TEST(RevealOnTheBus, AskingTheFileManagerAndFallingBackWhenNoneRuns)
{
    QTemporaryDir busDir;
    QProcess daemon;
    QByteArray address;
    if (!hl::test::startPrivateBus(daemon, busDir, &address))
        GTEST_SKIP() << "dbus-daemon is not available";
    // The session bus of this process is the private one (nothing here used the bus before).
    const hl::test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address);
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());

    QList<QUrl> opened;
    Reveal::Environment environment;
    environment.openUrl = [&opened](const QUrl& url) {
        opened << url;
        return true;
    };
    const Reveal::Environment previous = Reveal::setEnvironmentForTesting(environment);
    QTemporaryDir dir;
    const QString item = dir.filePath(QStringLiteral("Harrowlight.app"));

    // Nobody owns the file manager's name: the folder opens.
    Reveal::reveal(item);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 5000));
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(dir.path())});

    // A file manager answers: it gets the item, and nothing else opens.
    opened.clear();
    FakeFileManager manager;
    {
        QDBusConnection server = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("reveal-fm"));
        ASSERT_TRUE(server.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                          QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        Reveal::reveal(item);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !manager.shown.isEmpty(); }, 5000));
        // The file manager's connection answers this after its answer to ShowItems, and both
        // answers are heard here in that order: once this one is, so was the first.
        QDBusPendingCallWatcher barrier(QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
            server.baseService(), QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"))));
        bool answered = false;
        QObject::connect(&barrier, &QDBusPendingCallWatcher::finished, [&answered] { answered = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 5000));
        EXPECT_FALSE(barrier.isError()) << barrier.error().message().toStdString();
        EXPECT_EQ(manager.shown, QList<QStringList>{QStringList{QUrl::fromLocalFile(item).toString(QUrl::FullyEncoded)}});
        EXPECT_TRUE(opened.isEmpty());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("reveal-fm"));
    Reveal::setEnvironmentForTesting(previous);
    daemon.kill();
    daemon.waitForFinished(5000);
}

#include "RevealTest.moc"
