// Revealing a file: the file manager gets a file:// URI of the item; when it does not answer,
// the folder holding the item is opened instead.
#include "platform/Reveal.h"

#include <QCoreApplication>
#include <QTemporaryDir>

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
