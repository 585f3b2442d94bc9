// Listing the application folders and measuring items, on a temporary system root and home.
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
    f.bundle(QStringLiteral("/Applications/Vendor/Suite/Deep.app"), QStringLiteral("com.vendor.deep"));
    const QString upper = f.bundle(QStringLiteral("~/Applications/Tool.APP"), QStringLiteral("com.example.tool"));
    const QString beta = f.bundle(QStringLiteral("~/Downloads/beta.app"), QString());
    const QString alpha = f.bundle(QStringLiteral("~/Desktop/Alpha.app"), QStringLiteral("com.example.alpha"));
    f.folder(QStringLiteral("/Applications/Empty.app/Contents"));
    f.bundle(QStringLiteral("/Applications/.Hidden.app"), QStringLiteral("com.example.hidden"));
    f.bundle(QStringLiteral("/Applications/Vendor/.Hidden.app"), QStringLiteral("com.example.hidden2"));
    f.bundle(QStringLiteral("/Applications/Viewer.app/Contents/Helpers/Inner.app"), QStringLiteral("com.example.inner"));
    const QString extra = f.bundle(QStringLiteral("~/Work/Extra.app"), QStringLiteral("com.example.extra"));

    const QList<InstalledAppInfo> apps =
        AppUninstall::installedApps({f.at(QStringLiteral("~/Work")), f.at(QStringLiteral("/Applications"))}, f.environment);
    EXPECT_EQ(paths(apps), (QStringList{alpha, beta, utility, extra, upper, oneDeep}));
    ASSERT_EQ(apps.size(), 6);
    EXPECT_EQ(apps[1].name, QStringLiteral("beta"));
    EXPECT_FALSE(apps[1].bundleID);
    EXPECT_EQ(apps[4].name, QStringLiteral("Tool"));
    EXPECT_EQ(apps[4].bundleID, QStringLiteral("com.example.tool"));
}

TEST(InstalledApplications, MalformedBundlesAreSkipped)
{
    UninstallFixture f;
    const QString good = f.bundle(QStringLiteral("/Applications/Good.app"), QStringLiteral("com.example.good"));

    const QString binary = f.bundle(QStringLiteral("/Applications/Binary.app"), QString());
    UninstallFixture::write(binary + QStringLiteral("/Contents/Info.plist"),
                            PropertyList::toBinary(QVariantMap{{QStringLiteral("CFBundleExecutable"), QStringLiteral("Main")},
                                                               {QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.binary")}}));
    const QString truncated = f.bundle(QStringLiteral("/Applications/Truncated.app"), QStringLiteral("com.example.t"));
    QFile::resize(truncated + QStringLiteral("/Contents/Info.plist"), 40);
    const QString fifo = f.folder(QStringLiteral("/Applications/Fifo.app/Contents"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo + QStringLiteral("/Info.plist")).constData(), 0644), 0);
    const QString dangling = f.bundle(QStringLiteral("/Applications/Dangling.app"), QStringLiteral("com.example.d"));
    QFile::remove(dangling + QStringLiteral("/Contents/MacOS/Main"));
    ASSERT_EQ(::symlink("/nonexistent/Main", QFile::encodeName(dangling + QStringLiteral("/Contents/MacOS/Main")).constData()), 0);
    const QString huge = f.bundle(QStringLiteral("/Applications/Huge.app"), QString());
    UninstallFixture::write(huge + QStringLiteral("/Contents/Info.plist"), QByteArray(20 * 1024 * 1024, '<'));
    const QString loop = f.at(QStringLiteral("/Applications/Loop.app"));
    ASSERT_EQ(::symlink(QFile::encodeName(loop).constData(), QFile::encodeName(loop).constData()), 0);

    // A newline is a legal name; bytes that are no text cannot be addressed later and are left out.
    const QString newline = f.bundle(QStringLiteral("/Applications/New\nLine.app"), QStringLiteral("com.example.nl"));
    const QString valid = f.bundle(QStringLiteral("/Applications/Latin.app"), QStringLiteral("com.example.latin"));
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
        const QByteArray bundle = root + "/App" + QByteArray::number(i).rightJustified(4, '0') + ".app";
        ASSERT_EQ(::mkdir(bundle.constData(), 0755), 0);
        ASSERT_EQ(::mkdir((bundle + "/Contents").constData(), 0755), 0);
        ASSERT_EQ(::mkdir((bundle + "/Contents/MacOS").constData(), 0755), 0);
        for (const auto& [name, bytes] : {std::pair{QByteArray("/Contents/Info.plist"), info},
                                          std::pair{QByteArray("/Contents/MacOS/Main"), QByteArray()}}) {
            const int fd = ::open((bundle + name).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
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
    EXPECT_GE(visible, 16384);

    f.file(QStringLiteral("~/Item/.hidden"), 65536);
    f.file(QStringLiteral("~/Item/.cache/c"), 65536);
    EXPECT_EQ(AppUninstall::sizeOf(f.at(QStringLiteral("~/Item"))), visible);

    EXPECT_EQ(AppUninstall::sizeOf(f.at(QStringLiteral("~/Item/a"))), AppUninstall::sizeOf(f.at(QStringLiteral("~/Item/sub"))));
    EXPECT_EQ(AppUninstall::sizeOf(f.at(QStringLiteral("~/Nothing"))), 0);
}

}  // namespace
}  // namespace hl
