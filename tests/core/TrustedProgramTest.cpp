// Which found programs may be started: another user's program, or one in a folder others can
// write, never is.
#include "core/TrustedProgram.h"

#include "LaterTemp.h"
#include "LogTail.h"
#include "TempTree.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace hl {
namespace {

constexpr uid_t kOtherUser = 54321;

QByteArray bytes(const QString& path) { return QFile::encodeName(path); }

void makeTool(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nid > \"$0.ran\"\n");
    file.close();
    ASSERT_EQ(::chmod(bytes(path).constData(), 0755), 0);
}

void makeFolder(const QString& path, mode_t mode)
{
    ASSERT_EQ(::mkdir(bytes(path).constData(), 0700), 0);
    ASSERT_EQ(::chmod(bytes(path).constData(), mode), 0);
}

void own(const QString& path, uid_t user) { ASSERT_EQ(::lchown(bytes(path).constData(), user, gid_t(-1)), 0); }

TEST(TrustedProgram, SystemProgramsAreTrusted)
{
    EXPECT_EQ(TrustedProgram::refusal(QStringLiteral("/bin/sh"), ::geteuid()), QString());
    EXPECT_TRUE(TrustedProgram::mayRun(QStringLiteral("/usr/bin/env")));
}

TEST(TrustedProgram, WhatIsNoProgramIsRefused)
{
    test::TempDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_NE(TrustedProgram::refusal(QStringLiteral("bin/sh"), ::geteuid()), QString());
    EXPECT_NE(TrustedProgram::refusal(dir.filePath(QStringLiteral("missing")), ::geteuid()), QString());
    EXPECT_NE(TrustedProgram::refusal(dir.path(), ::geteuid()), QString());
    EXPECT_FALSE(TrustedProgram::mayRun(dir.filePath(QStringLiteral("missing"))));
}

// A refused program is named in the log with the reason; a program that is not there is simply
// absent, as every tool the platform lacks is.
TEST(TrustedProgram, RefusalsAreLoggedAndAbsenceIsNot)
{
    test::TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString open = dir.filePath(QStringLiteral("open"));
    makeFolder(open, 0755);
    const QString tool = open + QStringLiteral("/brew");
    makeTool(tool);
    ASSERT_EQ(::chmod(bytes(open).constData(), 0777), 0);
    const QString missing = dir.filePath(QStringLiteral("bin/missing"));

    const qint64 start = test::logSize();
    EXPECT_FALSE(TrustedProgram::mayRun(missing));
    EXPECT_FALSE(TrustedProgram::isRunnable(missing));
    EXPECT_EQ(test::logSince(start), QString());
    EXPECT_FALSE(TrustedProgram::mayRun(tool));
    EXPECT_EQ(test::logSince(start).trimmed().section(QStringLiteral("] "), -2),
              QStringLiteral("[security] Untrusted program not run path=%1 reason=%2 writable by others").arg(tool, open));
}

// Owners and modes need root to set up. A program named for a later start passes where one
// started now does, except below a sticky folder: root's entries there are safe from others, the
// user's folder there is safe while it exists, but once it is gone anybody can make it again.
TEST(TrustedProgram, OwnersAndModesOfTheProgramAndItsFolders)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to another user";
    // Its root-owned folder 0755 passes for later only where nothing above it is open to others.
    if (!test::laterPlaceMissing().isEmpty())
        GTEST_SKIP() << "needs root to mount a place for programs named for later: " << qPrintable(test::laterPlaceMissing());
    struct Case {
        const char* name;
        std::function<void(const QString& folder, const QString& tool)> arrange;
        bool trusted;
        bool trustedForLater;
    };
    const std::vector<Case> cases{
        {"root's folder 0755", [](const QString&, const QString&) {}, true, true},
        {"folder of another user", [](const QString& folder, const QString&) { own(folder, kOtherUser); }, false, false},
        {"program of another user", [](const QString&, const QString& tool) { own(tool, kOtherUser); }, false, false},
        {"folder writable by its group", [](const QString& folder, const QString&) { ::chmod(bytes(folder).constData(), 0775); }, false, false},
        {"folder writable by all", [](const QString& folder, const QString&) { ::chmod(bytes(folder).constData(), 0777); }, false, false},
        {"root's sticky folder writable by all", [](const QString& folder, const QString&) { ::chmod(bytes(folder).constData(), 01777); }, true, false},
        {"root's sticky folder writable by its group", [](const QString& folder, const QString&) { ::chmod(bytes(folder).constData(), 01775); }, true, false},
        {"sticky folder of another user", [](const QString& folder, const QString&) {
             ::chmod(bytes(folder).constData(), 01777);
             own(folder, kOtherUser);
         }, false, false},
        {"root's sticky folder closed to others", [](const QString& folder, const QString&) { ::chmod(bytes(folder).constData(), 01755); }, true, true},
        {"program writable by its group", [](const QString&, const QString& tool) { ::chmod(bytes(tool).constData(), 0775); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LaterDir dir;
        ASSERT_TRUE(dir.isValid());
        ::chmod(bytes(dir.path()).constData(), 0755);
        const QString folder = dir.filePath(QStringLiteral("bin"));
        makeFolder(folder, 0755);
        const QString tool = folder + QStringLiteral("/brew");
        makeTool(tool);
        c.arrange(folder, tool);
        const QString reason = TrustedProgram::refusal(tool, 0);
        EXPECT_EQ(reason.isEmpty(), c.trusted) << qPrintable(reason);
        const QString laterReason = TrustedProgram::refusalForLater(tool, 0);
        EXPECT_EQ(laterReason.isEmpty(), c.trustedForLater) << qPrintable(laterReason);
    }
}

// The user's own folder in a sticky folder (a download unpacked into /tmp): started now it is
// sound, named for later it is not, and the reason names the sticky folder. A link there to a
// sound program is refused for later too, as whoever makes the path again chooses where it leads.
TEST(TrustedProgram, NothingBelowAStickyFolderIsNamedForLater)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a root-owned sticky folder and another user's files";
    if (!test::laterPlaceMissing().isEmpty())
        GTEST_SKIP() << "needs root to mount a place for programs named for later: " << qPrintable(test::laterPlaceMissing());
    test::LaterDir dir;
    ASSERT_TRUE(dir.isValid());
    ::chmod(bytes(dir.path()).constData(), 0755);
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    makeFolder(tmp, 01777);
    const QString download = tmp + QStringLiteral("/download");
    makeFolder(download, 0755);
    own(download, kOtherUser);
    const QString tool = download + QStringLiteral("/agent");
    makeTool(tool);
    own(tool, kOtherUser);
    const QString sound = dir.filePath(QStringLiteral("bin"));
    makeFolder(sound, 0755);
    makeTool(sound + QStringLiteral("/agent"));
    ASSERT_EQ(::symlink(bytes(sound + QStringLiteral("/agent")).constData(), bytes(tmp + QStringLiteral("/link")).constData()), 0);
    const QString openToOthers = QFileInfo(tmp).canonicalFilePath() + QStringLiteral(" writable by others");

    EXPECT_EQ(TrustedProgram::refusal(tool, kOtherUser), QString());
    EXPECT_EQ(TrustedProgram::refusalForLater(tool, kOtherUser), openToOthers);
    EXPECT_EQ(TrustedProgram::refusal(tmp + QStringLiteral("/link"), 0), QString());
    EXPECT_EQ(TrustedProgram::refusalForLater(tmp + QStringLiteral("/link"), 0), openToOthers);
    EXPECT_EQ(TrustedProgram::refusalForLater(sound + QStringLiteral("/agent"), 0), QString());
    // Not a question of who asks: the same for root.
    EXPECT_NE(TrustedProgram::refusalForLater(tool, 0), QString());
}

TEST(TrustedProgram, TheUsersOwnFoldersAreTrustedForThatUserAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to another user";
    test::TempDir dir;
    ASSERT_TRUE(dir.isValid());
    ::chmod(bytes(dir.path()).constData(), 0755);
    const QString folder = dir.filePath(QStringLiteral("bin"));
    makeFolder(folder, 0755);
    const QString tool = folder + QStringLiteral("/npm");
    makeTool(tool);
    own(folder, kOtherUser);
    own(tool, kOtherUser);
    EXPECT_EQ(TrustedProgram::refusal(tool, kOtherUser), QString());
    EXPECT_NE(TrustedProgram::refusal(tool, 0), QString());
}

// A link is followed, and both the folder it lies in and where it leads must be trusted.
TEST(TrustedProgram, LinksAreCheckedWhereTheyLeadAndWhereTheyLie)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to another user";
    test::TempDir dir;
    ASSERT_TRUE(dir.isValid());
    ::chmod(bytes(dir.path()).constData(), 0755);
    const QString good = dir.filePath(QStringLiteral("good"));
    const QString open = dir.filePath(QStringLiteral("open"));
    makeFolder(good, 0755);
    makeFolder(open, 0777);
    makeTool(good + QStringLiteral("/docker"));
    makeTool(open + QStringLiteral("/docker"));
    ASSERT_EQ(::symlink("../good/docker", bytes(good + QStringLiteral("/relative")).constData()), 0);
    ASSERT_EQ(::symlink(bytes(open + QStringLiteral("/docker")).constData(), bytes(good + QStringLiteral("/intoOpen")).constData()), 0);
    ASSERT_EQ(::symlink(bytes(good + QStringLiteral("/docker")).constData(), bytes(open + QStringLiteral("/fromOpen")).constData()), 0);
    ASSERT_EQ(::symlink("loop", bytes(good + QStringLiteral("/loop")).constData()), 0);
    ASSERT_EQ(::symlink(bytes(good).constData(), bytes(dir.filePath(QStringLiteral("goodLink"))).constData()), 0);

    EXPECT_EQ(TrustedProgram::refusal(good + QStringLiteral("/relative"), 0), QString());
    EXPECT_EQ(TrustedProgram::refusal(dir.filePath(QStringLiteral("goodLink/docker")), 0), QString());
    EXPECT_NE(TrustedProgram::refusal(good + QStringLiteral("/intoOpen"), 0), QString());
    EXPECT_NE(TrustedProgram::refusal(open + QStringLiteral("/fromOpen"), 0), QString());
    EXPECT_NE(TrustedProgram::refusal(good + QStringLiteral("/loop"), 0), QString());
}

}  // namespace
}  // namespace hl
