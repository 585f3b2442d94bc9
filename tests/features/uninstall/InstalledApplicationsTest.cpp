// Listing the application folders and measuring items, on a temporary system root and home.
#include "ScopedEnvironment.h"
#include "UninstallFixture.h"
#include "features/uninstall/InstalledApplications.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hl {
namespace {

using test::UninstallFixture;

// The list's order and any repeats are kept, so comparing the result with an expected list checks
// sorting and duplicates as well as membership.
QStringList paths(const QList<InstalledAppInfo>& apps)
{
    QStringList result;
    for (const InstalledAppInfo& app : apps)
        result.append(app.url);
    return result;
}

TEST(InstalledApplications, ListsEachBundleOnceOneFolderDeepSortedByName)
{
    UninstallFixture f;
    const QString utility = f.bundle(QStringLiteral("/Applications/Utilities/Console.app"), QStringLiteral("com.example.console"));
    const QString oneDeep = f.bundle(QStringLiteral("/Applications/Vendor/Viewer.app"), QStringLiteral("com.vendor.viewer"));
    // Two folders below the root, where Vendor/Viewer.app is only one, so this bundle is missing
    // from the expected list.
    f.bundle(QStringLiteral("/Applications/Vendor/Suite/Deep.app"), QStringLiteral("com.vendor.deep"));
    const QString upper = f.bundle(QStringLiteral("~/Applications/Tool.APP"), QStringLiteral("com.example.tool"));
    // A null identifier still gives a listed app: beta appears below with its name and an empty
    // bundleID.
    const QString beta = f.bundle(QStringLiteral("~/Downloads/beta.app"), QString());
    const QString alpha = f.bundle(QStringLiteral("~/Desktop/Alpha.app"), QStringLiteral("com.example.alpha"));
    // A folder ending in .app with no Info.plist inside is not listed, even though it has a
    // Contents folder.
    f.folder(QStringLiteral("/Applications/Empty.app/Contents"));
    f.bundle(QStringLiteral("/Applications/.Hidden.app"), QStringLiteral("com.example.hidden"));
    f.bundle(QStringLiteral("/Applications/Vendor/.Hidden.app"), QStringLiteral("com.example.hidden2"));
    // A bundle is not searched for others inside it. The outer Viewer.app here has no Info.plist
    // of its own, so neither it nor Inner.app is expected.
    f.bundle(QStringLiteral("/Applications/Viewer.app/Contents/Helpers/Inner.app"), QStringLiteral("com.example.inner"));
    const QString extra = f.bundle(QStringLiteral("~/Work/Extra.app"), QStringLiteral("com.example.extra"));

    // /Applications is searched even when no extra folders are given, as the tests passing {}
    // show. Naming it again here checks that a root reached twice does not list its bundles twice.
    const QList<InstalledAppInfo> apps =
        AppUninstall::installedApps({f.at(QStringLiteral("~/Work")), f.at(QStringLiteral("/Applications"))}, f.environment);
    // The order follows names without regard to case or folder: Alpha, beta, Console, Extra, Tool,
    // Viewer. A case-sensitive sort would put beta last.
    EXPECT_EQ(paths(apps), (QStringList{alpha, beta, utility, extra, upper, oneDeep}));
    ASSERT_EQ(apps.size(), 6);
    EXPECT_EQ(apps[1].name, QStringLiteral("beta"));
    EXPECT_FALSE(apps[1].bundleID);
    // The upper-case .APP suffix is recognised and cut from the name just as .app is.
    EXPECT_EQ(apps[4].name, QStringLiteral("Tool"));
    EXPECT_EQ(apps[4].bundleID, QStringLiteral("com.example.tool"));
}

// A home whose desktop names its folders in Chinese: the bundles in 桌面 and 下载 (and one
// folder below) are offered, and those in an English-named Desktop beside them; the English
// Downloads kept as a link to 下载 offers nothing twice. A downloads folder named as the home
// itself, as a way out of it, or outside it adds no root.
TEST(InstalledApplications, LooksInTheDesktopAndDownloadsTheHomeNames)
{
    // With the variable set, user-dirs.dirs would be looked up in that folder instead of the
    // temporary home's .config, and the result would depend on who runs the test.
    test::ScopedEnv noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    UninstallFixture f;
    f.home.write(QStringLiteral(".config/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/桌面\"\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\n");
    const QString onDesktop = f.bundle(QStringLiteral("~/桌面/Editor.app"), QStringLiteral("com.example.editor"));
    const QString downloaded = f.bundle(QStringLiteral("~/下载/Kit/Player.app"), QStringLiteral("com.example.player"));
    const QString english = f.bundle(QStringLiteral("~/Desktop/Notes.app"), QStringLiteral("com.example.notes"));
    // This bundle lies directly in the home and is never expected, so it would show up if the home
    // itself became a root.
    f.bundle(QStringLiteral("~/Loose.app"), QStringLiteral("com.example.loose"));
    ASSERT_TRUE(QFile::link(f.at(QStringLiteral("~/下载")), f.at(QStringLiteral("~/Downloads"))));
    EXPECT_EQ(paths(AppUninstall::installedApps({}, f.environment)), (QStringList{onDesktop, english, downloaded}));

    f.bundle(QStringLiteral("/Elsewhere/Far.app"), QStringLiteral("com.example.far"));
    // The first two values both lead to the home and would bring in Loose.app; the third lies
    // outside it and would bring in Far.app. Player.app drops out in each round because nothing
    // names 下载 any more.
    for (const QByteArray& folder :
         {QByteArray("$HOME/"), QByteArray("$HOME/下载/.."), QFile::encodeName(f.at(QStringLiteral("/Elsewhere")))}) {
        f.home.write(QStringLiteral(".config/user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"" + folder + "\"\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
        // 下载 is no content folder now, and no link is followed below the home.
        EXPECT_EQ(paths(AppUninstall::installedApps({}, f.environment)), (QStringList{onDesktop, english}))
            << folder.constData();
    }
}

TEST(InstalledApplications, MalformedBundlesAreSkipped)
{
    UninstallFixture f;
    const QString good = f.bundle(QStringLiteral("/Applications/Good.app"), QStringLiteral("com.example.good"));

    // The bundle is first made in the usual way, then its Info.plist is replaced with a binary
    // property list. It must still be listed, since both encodings are accepted.
    const QString binary = f.bundle(QStringLiteral("/Applications/Binary.app"), QString());
    UninstallFixture::write(binary + QStringLiteral("/Contents/Info.plist"),
                            PropertyList::toBinary(QVariantMap{{QStringLiteral("CFBundleExecutable"), QStringLiteral("Main")},
                                                               {QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.binary")}}));
    const QString truncated = f.bundle(QStringLiteral("/Applications/Truncated.app"), QStringLiteral("com.example.t"));
    QFile::resize(truncated + QStringLiteral("/Contents/Info.plist"), 40);
    const QString fifo = f.folder(QStringLiteral("/Applications/Fifo.app/Contents"));
    // Opening a FIFO for reading blocks until a writer appears, and none does here, so a listing
    // that opened it as an ordinary file would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo + QStringLiteral("/Info.plist")).constData(), 0644), 0);
    const QString dangling = f.bundle(QStringLiteral("/Applications/Dangling.app"), QStringLiteral("com.example.d"));
    QFile::remove(dangling + QStringLiteral("/Contents/MacOS/Main"));
    // The property list stays intact and names Main, but Main now leads nowhere, so the bundle is
    // left out for lack of an executable.
    ASSERT_EQ(::symlink("/nonexistent/Main", QFile::encodeName(dangling + QStringLiteral("/Contents/MacOS/Main")).constData()), 0);
    const QString huge = f.bundle(QStringLiteral("/Applications/Huge.app"), QString());
    UninstallFixture::write(huge + QStringLiteral("/Contents/Info.plist"), QByteArray(20 * 1024 * 1024, '<'));
    const QString loop = f.at(QStringLiteral("/Applications/Loop.app"));
    // The link points at itself, so resolving it fails with ELOOP. The scan has to pass over that
    // error and go on to the other bundles.
    ASSERT_EQ(::symlink(QFile::encodeName(loop).constData(), QFile::encodeName(loop).constData()), 0);

    // A newline is a legal name; bytes that are no text cannot be addressed later and are left out.
    const QString newline = f.bundle(QStringLiteral("/Applications/New\nLine.app"), QStringLiteral("com.example.nl"));
    const QString valid = f.bundle(QStringLiteral("/Applications/Latin.app"), QStringLiteral("com.example.latin"));
    // The bytes 0xff and 0xfe never occur in UTF-8, so no QString can carry this name. The bundle
    // is therefore made under a plain name and renamed through the raw system call.
    const QByteArray invalid = QFile::encodeName(f.at(QStringLiteral("/Applications/"))) + "Bad\xff\xfe.app";
    ASSERT_EQ(::rename(QFile::encodeName(valid).constData(), invalid.constData()), 0);

    const QList<InstalledAppInfo> apps = AppUninstall::installedApps({}, f.environment);
    EXPECT_EQ(paths(apps), (QStringList{binary, good, newline}));
}

TEST(InstalledApplications, ManyBundlesInOneRoot)
{
    UninstallFixture f;
    // Built with plain calls: one shared Info.plist text, one executable each.
    const QByteArray info = PropertyList::toXml(QVariantMap{{QStringLiteral("CFBundleExecutable"), QStringLiteral("Main")}});
    const QByteArray root = QFile::encodeName(f.folder(QStringLiteral("/Applications")));
    for (int i = 0; i < 5000; ++i) {
        // Padding to four digits makes name order equal number order. Without it App999 would sort
        // after App4999 and the check on the last entry would fail.
        const QByteArray bundle = root + "/App" + QByteArray::number(i).rightJustified(4, '0') + ".app";
        ASSERT_EQ(::mkdir(bundle.constData(), 0755), 0);
        ASSERT_EQ(::mkdir((bundle + "/Contents").constData(), 0755), 0);
        ASSERT_EQ(::mkdir((bundle + "/Contents/MacOS").constData(), 0755), 0);
        // Main is empty and created with mode 0644, so being listed requires neither content nor
        // an execute bit on the executable.
        for (const auto& [name, bytes] : {std::pair{QByteArray("/Contents/Info.plist"), info},
                                          std::pair{QByteArray("/Contents/MacOS/Main"), QByteArray()}}) {
            const int fd = ::open((bundle + name).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            // For the empty Main the write returns 0, which equals its size, so the same check
            // serves both files.
            ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
            ::close(fd);
        }
    }
    const QList<InstalledAppInfo> apps = AppUninstall::installedApps({}, f.environment);
    ASSERT_EQ(apps.size(), 5000);
    EXPECT_EQ(apps.first().name, QStringLiteral("App0000"));
    EXPECT_EQ(apps.last().name, QStringLiteral("App4999"));
}

TEST(InstalledApplications, SizeOfLeavesOutHiddenFilesAndCountsWhatItCanRead)
{
    UninstallFixture f;
    f.file(QStringLiteral("~/Item/a"), 8192);
    f.file(QStringLiteral("~/Item/sub/b"), 8192);
    const std::int64_t visible = AppUninstall::sizeOf(f.at(QStringLiteral("~/Item")));
    // Only a lower bound is checked, the two files' 2 × 8192 = 16384 bytes. The measured value
    // then serves as the baseline for the hidden files below.
    EXPECT_GE(visible, 16384);

    // Each hidden item is 65536 bytes, far more than the visible total, so counting either one
    // would clearly change the result. One is a hidden file, the other an ordinary file in a
    // hidden folder.
    f.file(QStringLiteral("~/Item/.hidden"), 65536);
    f.file(QStringLiteral("~/Item/.cache/c"), 65536);
    EXPECT_EQ(AppUninstall::sizeOf(f.at(QStringLiteral("~/Item"))), visible);

    // A file can be measured directly, and a folder holding one file of the same length comes to
    // the same size, so the folder itself adds nothing.
    EXPECT_EQ(AppUninstall::sizeOf(f.at(QStringLiteral("~/Item/a"))), AppUninstall::sizeOf(f.at(QStringLiteral("~/Item/sub"))));
    // A missing path measures as zero and is not reported as an error.
    EXPECT_EQ(AppUninstall::sizeOf(f.at(QStringLiteral("~/Nothing"))), 0);
}

}  // namespace
}  // namespace hl
