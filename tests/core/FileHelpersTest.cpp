// The small file helpers checked against the system's own tools (find, df) on real fixtures.
#include "core/ByteFormat.h"
#include "core/DiskInfo.h"
#include "core/FileKind.h"
#include "core/FileSizes.h"
#include "core/FinderTrashSetting.h"
#include "core/InstalledApps.h"
#include "core/LaunchLabels.h"
#include "core/PackageExtensions.h"
#include "core/PosixIO.h"
#include "core/UserPaths.h"
#include "core/XdgUserDirs.h"

#include "LeftoverPlaces.h"
#include "QtPrinters.h"
#include "ScopedEnvironment.h"
#include "TempTree.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace hl;

namespace {

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

std::int64_t findBlocks(const QString& folder)
{
    const QString out = run(QStringLiteral("find"), {folder, QStringLiteral("-type"), QStringLiteral("f"),
                                                     QStringLiteral("-printf"), QStringLiteral("%b\\n")});
    std::int64_t blocks = 0;
    for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts))
        blocks += line.toLongLong();
    return blocks * 512;
}

void writeBytes(const QString& path, qint64 size)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
}

std::int64_t blocksOf(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return std::int64_t(st.st_blocks) * 512;
}

}  // namespace

TEST(UserPaths, AbbreviatesOnlyAtAPathBoundary)
{
    test::TestHome home;
    const QString h = home.path();
    EXPECT_EQ(UserPaths::abbreviated(h), QStringLiteral("~"));
    EXPECT_EQ(UserPaths::abbreviated(h + QStringLiteral("/Documents")), QStringLiteral("~/Documents"));
    EXPECT_EQ(UserPaths::abbreviated(h + QStringLiteral("a/Documents")), h + QStringLiteral("a/Documents"));
    EXPECT_EQ(UserPaths::abbreviated(QStringLiteral("/tmp")), QStringLiteral("/tmp"));
}

// The folders no leftover removal may take: the home, what lies above it, its standard folders
// and the folders holding one; never a folder beside or inside them, nor outside the home.
TEST(UserPaths, StandardFoldersAndTheFoldersAboveThem)
{
    const QString h = QStringLiteral("/home/amy");
    const struct {
        const char* path;
        bool holds;
    } cases[] = {
        {"/home/amy", true},
        {"/home/amy/", true},
        {"/home", true},
        {"/", true},
        {"/home/amy/Documents", true},
        {"/home/amy/./Documents", true},
        {"/home/amy/Library/Caches/../Keychains", true},
        {"/home/amy/DOWNLOADS", true},
        {"/home/amy/.local", true},
        {"/home/amy/Library/Group Containers", true},
        {"/home/amy/Documents/report.odt", false},
        {"/home/amy/Library/Caches/com.vendor.app", false},
        {"/home/amy/.local/state", true},  // where apps keep their state
        {"/home/amy/.local/lib", false},
        {"/home/amy/Documents2", false},
        {"/home/amyb", false},
        {"/home/amyb/Documents", false},
        {"/opt/vendor", false},
        {"/Library/Caches", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UserPaths::holdsStandardFolder(QLatin1String(c.path), h), c.holds) << c.path;
}

// The folders a user-dirs.dirs names, as the desktop writes it and as hands or tools may leave
// it: "$HOME/…" and absolute values, quotes and escapes, comments; what is not an assignment of
// an XDG_…_DIR, a relative value or an open quote names nothing.
TEST(XdgUserDirs, ParsesTheFoldersAFileNames)
{
    const QString h = QStringLiteral("/home/amy");
    const struct {
        const char* what;
        QByteArray text;
        QStringList folders;
    } cases[] = {
        {"as the desktop writes it",
         "# This file is written by xdg-user-dirs-update\n# If you want to change or add directories, just edit the line you're\n"
         "XDG_DESKTOP_DIR=\"$HOME/桌面\"\nXDG_DOCUMENTS_DIR=\"$HOME/文档\"\nXDG_VIDEOS_DIR=\"$HOME/Vidéos\"\n",
         {h + QStringLiteral("/桌面"), h + QStringLiteral("/文档"), h + QStringLiteral("/Vidéos")}},
        {"absolute, braces, bare",
         "XDG_MUSIC_DIR=\"/srv/music\"\nXDG_PICTURES_DIR=\"${HOME}/Bilder\"\nXDG_DOWNLOAD_DIR=$HOME/Down\\ loads\n",
         {QStringLiteral("/srv/music"), h + QStringLiteral("/Bilder"), h + QStringLiteral("/Down loads")}},
        {"escapes, blanks, CRLF, cleaned",
         "  XDG_PUBLICSHARE_DIR=\"$HOME/a \\\"quoted\\\" name\"  \r\nXDG_X_DIR=\"$HOME/./x/../y//\"\r\n",
         {h + QStringLiteral("/a \"quoted\" name"), h + QStringLiteral("/y")}},
        {"the home itself and a folder outside it are returned as written",
         "XDG_TEMPLATES_DIR=\"$HOME/\"\nXDG_PUBLICSHARE_DIR=\"$HOME/../bob/Public\"\nXDG_DESKTOP_DIR=\"/\"\n",
         {h, QStringLiteral("/home/bob/Public"), QStringLiteral("/")}},
        {"the same folder twice is named once",
         "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", {h + QStringLiteral("/Docs")}},
        {"nothing from what is not an assignment of a folder",
         "#XDG_DOCUMENTS_DIR=\"$HOME/c\"\nHOME=/tmp\nXDG_DIR=\"$HOME/d\"\nxdg_music_dir=\"$HOME/e\"\n"
         "XDG_MUSIC_DIR\nXDG_MUSIC-X_DIR=\"$HOME/g\"\n= \"$HOME/h\"\nXDG_MUSIC_DIR:=\"$HOME/i\"\n",
         {}},
        {"blanks and tabs around =, as the desktop reads the line",
         "XDG_MUSIC_DIR =\"$HOME/f\"\nXDG_TEMPLATES_DIR = \"$HOME/Belgeler\"\n\tXDG_VIDEOS_DIR\t=\t\"/srv/Videolar\"\n"
         "XDG_DOWNLOAD_DIR=  $HOME/İndirilenler\n",
         {h + QStringLiteral("/f"), h + QStringLiteral("/Belgeler"), QStringLiteral("/srv/Videolar"),
          h + QStringLiteral("/İndirilenler")}},
        {"nothing from a relative, empty, open or NUL value",
         QByteArrayLiteral("XDG_A_DIR=\"Documents\"\nXDG_B_DIR=\"\"\nXDG_C_DIR=\"$HOME/open\nXDG_D_DIR=\"$HOMEWORK/x\"\n"
                           "XDG_E_DIR=\"$USER/x\"\nXDG_F_DIR=\"$HOME/n\0ul\"\nXDG_G_DIR=~/x\n"),
         {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XdgUserDirs::parse(c.text, h), c.folders) << c.what;
}

// The file of the home at hand, in its config home: a missing file or something other than a
// regular file names nothing (a pipe in its place is not waited on); an XDG_CONFIG_HOME inside
// the home is where the file is, one outside it is not looked at; an overlong file gives its
// whole lines.
TEST(XdgUserDirs, ReadsTheFileOfTheHomeAtHand)
{
    test::TestHome home;
    const QString h = home.path();
    test::ScopedEnv noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_TRUE(XdgUserDirs::read(h).isEmpty());

    home.mkdir(QStringLiteral(".config"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(home.file(QStringLiteral(".config/user-dirs.dirs"))).constData(), 0600), 0);
    EXPECT_TRUE(XdgUserDirs::read(h).isEmpty());
    ASSERT_TRUE(QFile::remove(home.file(QStringLiteral(".config/user-dirs.dirs"))));

    home.write(QStringLiteral(".config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n");
    EXPECT_EQ(XdgUserDirs::read(h), QStringList{h + QStringLiteral("/文档")});
    // Written with a trailing slash, the home is the same home.
    EXPECT_EQ(XdgUserDirs::read(h + u'/'), QStringList{h + QStringLiteral("/文档")});

    home.write(QStringLiteral("cfg/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    {
        test::ScopedEnv configHome("XDG_CONFIG_HOME", QFile::encodeName(home.file(QStringLiteral("cfg"))));
        EXPECT_EQ(XdgUserDirs::read(h), QStringList{h + QStringLiteral("/Dokumente")});
    }
    test::TempDir elsewhere;
    {
        QDir().mkpath(elsewhere.path());
        QFile other(elsewhere.path() + QStringLiteral("/user-dirs.dirs"));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("XDG_DOCUMENTS_DIR=\"$HOME/Elsewhere\"\n");
        other.close();
        test::ScopedEnv configHome("XDG_CONFIG_HOME", QFile::encodeName(elsewhere.path()));
        EXPECT_EQ(XdgUserDirs::read(h), QStringList{h + QStringLiteral("/文档")});
    }

    // 64 KiB of comments, then a line cut by the limit: only the whole lines before it count.
    QByteArray big = "XDG_MUSIC_DIR=\"$HOME/Musik\"\n";
    while (big.size() < 64 * 1024 - 30)
        big += "# padding padding padding padding padding padding padding padding\n";
    big.truncate(64 * 1024 - 30);
    big += "\nXDG_VIDEOS_DIR=$HOME/Videos-cut-somewhere-in-here\n";
    home.write(QStringLiteral(".config/user-dirs.dirs"), big);
    EXPECT_EQ(XdgUserDirs::read(h), QStringList{h + QStringLiteral("/Musik")});
}

// What no leftover may be, in a home whose desktop names its folders in Chinese and keeps one
// outside the home: the user's own folders are closed at, above and inside; the standard folders
// where apps keep their data are closed themselves and above, open inside; a mail or browser
// profile is an app's like any other; the home itself and a folder outside it do not widen the
// rule.
TEST(UserFolders, TheUsersOwnFoldersAreClosedInsideTheStandardOnesOnlyThemselves)
{
    test::TestHome home;
    const QString h = home.path();
    test::ScopedEnv noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    test::ScopedEnv dataHome("XDG_DATA_HOME", QFile::encodeName(h + QStringLiteral("/data")));
    home.write(QStringLiteral(".config/user-dirs.dirs"),
               "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\nXDG_VIDEOS_DIR=\"$HOME/Media/视频\"\n"
               "XDG_MUSIC_DIR=\"/srv/music\"\nXDG_TEMPLATES_DIR=\"$HOME/\"\n");
    const UserPaths::UserFolders folders(h);
    EXPECT_EQ(folders.home(), h);
    const struct {
        const char* relative;
        bool refused;
    } cases[] = {
        {"", true},
        {"Documents/thesis/ch1.tex", true},
        {"Videos/wedding.mp4", true},
        {"Templates/letter.odt", true},
        {"Desktop/notes.txt", true},
        {"DOWNLOADS/setup.bin", true},
        {"Public/share", true},
        {"Movies/a.mov", true},
        {"Music/a.mp3", true},
        {"Pictures/a.png", true},
        {".ssh/id_ed25519", true},
        {".gnupg/private-keys-v1.d/A.key", true},
        {".password-store/bank.gpg", true},
        {"Library/Keychains/login.keychain-db", true},
        {".local/share/keyrings/login.keyring", true},
        {".local/share/Trash/files/x", true},
        {".Trash/x", true},
        {"data/Trash/files/x", true},  // the Trash where XDG_DATA_HOME puts it
        {"data/keyrings/login.keyring", true},
        {"文档/合同.txt", true},  // the desktop's own names
        {"文档", true},
        {"Media", true},  // holds one
        {"Media/视频/clip.mp4", true},
        {"Media/other", true},  // a plain folder of the home
        {".config", true},
        {".local/share", true},
        {"Library", true},
        {"Library/Caches", true},
        {".config/vendor", false},
        {".local/share/vendor", false},
        {"Library/Caches/com.vendor.app", false},
        {"Library/Application Support/Vendor/db", false},
        {".mozilla/firefox/profiles.ini", false},
        {".thunderbird/inbox", false},
        {"Documents Vendor/x", true},  // a plain folder of the home
        {"srv/music", true},           // named outside the home: no folder of this home, a plain one
        {"data/vendor", true},         // the data home is no place where apps keep data by name
        {".vendor/Documents Vendor", false},
        {".vendor/srv/music", false},
    };
    for (const auto& c : cases) {
        const QString relative = QString::fromUtf8(c.relative);
        EXPECT_EQ(folders.refusesLeftoverRelative(relative), c.refused) << c.relative;
        EXPECT_EQ(folders.refusesLeftover(relative.isEmpty() ? h : h + u'/' + relative), c.refused) << c.relative;
    }
    EXPECT_TRUE(folders.refusesLeftover(h + QStringLiteral("/Library/Caches/../Keychains/x")));
    EXPECT_TRUE(folders.refusesLeftover(QFileInfo(h).path()));
    EXPECT_FALSE(folders.refusesLeftover(QStringLiteral("/srv/music/a.mp3")));
    EXPECT_FALSE(folders.refusesLeftover(h + QStringLiteral("x/Documents/a")));
    // Only the folders themselves (and above) are what holdsStandardFolder answers.
    EXPECT_TRUE(folders.holdsStandardFolder(h + QStringLiteral("/文档")));
    EXPECT_FALSE(folders.holdsStandardFolder(h + QStringLiteral("/文档/合同.txt")));
}

// Where a path of a home lies, for what an app's leftover there may be: told by the kind of
// place on a home laid out as a user's (its secrets, plain folders, dot-files, the desktop's own
// files, content folders under local names and behind links, profiles, the places of apps' data
// and caches), and the same whether the path is given whole or relative to the home, but for a
// dot-file or link directly in the home: by its words alone, as a rule pack writes it, that is a
// dot-folder it may be; given whole, what lies there tells.
TEST(UserFolders, WhereAPathLiesTellsWhatALeftoverThereMayBe)
{
    test::TestHome home;
    const QString h = home.path();
    test::ScopedEnv noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    test::ScopedEnv noDataHome("XDG_DATA_HOME", std::nullopt);
    test::layOutUsersHome(home);
    const UserPaths::UserFolders folders(h);
    using P = UserPaths::LeftoverPlace;
    const auto placeOf = [](test::Leftover expected) {
        switch (expected) {
        case test::Leftover::never: return P::none;
        case test::Leftover::userDataOnly: return P::userDataOnly;
        case test::Leftover::appData: return P::appData;
        case test::Leftover::appCache: return P::appCache;
        }
        return P::outsideHome;
    };
    for (const test::LeftoverCase& c : test::leftoverCases()) {
        const QString relative = QString::fromUtf8(c.relative);
        EXPECT_EQ(int(folders.leftoverPlaceRelative(relative)), int(placeOf(test::asWritten(c)))) << c.relative;
        EXPECT_EQ(int(folders.leftoverPlace(h + u'/' + relative)), int(placeOf(c.expected))) << c.relative;
        EXPECT_EQ(folders.refusesLeftoverRelative(relative), test::asWritten(c) == test::Leftover::never) << c.relative;
    }
    // A dot-folder the pack names before it exists is a folder of its own, not a dot-file.
    EXPECT_EQ(folders.leftoverPlaceRelative(QStringLiteral(".dropbox")), P::userDataOnly);
    EXPECT_EQ(folders.leftoverPlace(h), P::none);
    EXPECT_EQ(folders.leftoverPlace(QFileInfo(h).path()), P::none);
    EXPECT_EQ(folders.leftoverPlace(QStringLiteral("/Library/LaunchAgents/com.vendor.app.plist")), P::outsideHome);
    EXPECT_EQ(folders.leftoverPlace(h + QStringLiteral("x/.cache/vendor")), P::outsideHome);
    // Where a path really lies: through a dot-folder that is a link into the documents, the
    // documents; through the home's own folders, where it is.
    test::makeLink(home.file(QStringLiteral("Data/Documents")), home.file(QStringLiteral(".vendor-link")));
    EXPECT_EQ(folders.leftoverPlace(home.file(QStringLiteral(".vendor-link/thesis.odt"))), P::userDataOnly);
    EXPECT_EQ(folders.leftoverPlaceReached(home.file(QStringLiteral(".vendor-link/thesis.odt"))), P::none);
    EXPECT_EQ(folders.leftoverPlaceReached(home.file(QStringLiteral(".cache/vendor"))), P::appCache);
    // The link itself directly in the home is no dot-folder either.
    EXPECT_EQ(folders.leftoverPlaceReached(home.file(QStringLiteral(".vendor-link"))), P::none);
}

// Where .config and .local are links into .dotfiles, what they hold is the user's by either
// path, whole or relative to the home and where it really lies: the links above a protected
// place are followed as well as one at it.
TEST(UserFolders, WhatLinkedConfigAndDataFoldersHoldStaysTheUsersByEitherPath)
{
    test::TestHome home;
    test::ScopedEnv noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    test::ScopedEnv noDataHome("XDG_DATA_HOME", std::nullopt);
    test::layOutLinkedDotfilesHome(home);
    const UserPaths::UserFolders folders(home.path());
    using P = UserPaths::LeftoverPlace;
    for (const test::LeftoverCase& c : test::linkedDotfilesCases()) {
        const QString relative = QString::fromUtf8(c.relative);
        const P expected = c.expected == test::Leftover::never ? P::none : P::userDataOnly;
        EXPECT_EQ(folders.leftoverPlaceRelative(relative), expected) << c.relative;
        EXPECT_EQ(folders.leftoverPlace(home.file(relative)), expected) << c.relative;
        EXPECT_EQ(folders.leftoverPlaceReached(home.file(relative)), expected) << c.relative;
    }
}

// The folders user-dirs.dirs names stay the user's when the file names others, and when it is
// gone: the program remembers them in its support folder of that home, writing only when it
// learns one, and reads back only what names a folder inside the home.
TEST(UserFolders, FoldersTheDesktopNamedStayTheUsersOnceItsFileForgetsThem)
{
    test::TestHome home;
    const QString h = home.path();
    test::ScopedEnv noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    test::ScopedEnv noDataHome("XDG_DATA_HOME", std::nullopt);
    const QString memory = XdgUserDirs::rememberedFile(h);
    EXPECT_EQ(memory, h + QStringLiteral("/Library/Application Support/Harrowlight-Ostra/user-dirs.remembered.json"));
    const auto inode = [&] {
        struct stat st {};
        return ::stat(QFile::encodeName(memory).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };

    // Nothing named, nothing written.
    UserPaths::UserFolders{h};
    EXPECT_FALSE(QFileInfo::exists(memory));

    home.write(QStringLiteral(".config/user-dirs.dirs"),
               "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\nXDG_PUBLICSHARE_DIR=\"$HOME/.public\"\nXDG_MUSIC_DIR=\"/srv/music\"\n");
    UserPaths::UserFolders{h};
    EXPECT_EQ(XdgUserDirs::readRemembered(h), (QStringList{QStringLiteral("文档"), QStringLiteral(".public")}));
    const ino_t first = inode();
    UserPaths::UserFolders{h};
    EXPECT_EQ(inode(), first) << "written again with nothing new";

    // The file names another folder, then it is gone: what it named stays the user's.
    home.write(QStringLiteral(".config/user-dirs.dirs"), "XDG_PUBLICSHARE_DIR=\"$HOME/.shared\"\n");
    {
        const UserPaths::UserFolders folders(h);
        EXPECT_NE(inode(), first);
        for (const char* relative : {".public/offer.pdf", ".shared/offer.pdf", "文档/合同.txt"})
            EXPECT_TRUE(folders.refusesLeftoverRelative(QString::fromUtf8(relative))) << relative;
    }
    ASSERT_TRUE(QFile::remove(home.file(QStringLiteral(".config/user-dirs.dirs"))));
    {
        const UserPaths::UserFolders folders(h);
        for (const char* relative : {".public/offer.pdf", ".shared/offer.pdf", "文档/合同.txt", ".public"})
            EXPECT_TRUE(folders.refusesLeftoverRelative(QString::fromUtf8(relative))) << relative;
        EXPECT_FALSE(folders.refusesLeftoverRelative(QStringLiteral(".publications/x")));
        // The memory itself is no app's leftover.
        EXPECT_TRUE(folders.refusesLeftover(memory));
    }
    EXPECT_EQ(XdgUserDirs::readRemembered(h),
              (QStringList{QStringLiteral(".shared"), QStringLiteral("文档"), QStringLiteral(".public")}));

    // Written by hand or broken: only the entries that name a folder inside the home count; a
    // file that is no such list, or something other than a regular file, names nothing.
    const struct {
        const char* what;
        QByteArray bytes;
        QStringList folders;
    } cases[] = {
        {"entries climbing out, absolute, empty, unclean or not text are left out",
         R"(["../bob", "/etc", "", ".", "..", "a/../b", "a//b", "b/", 3, null, ".kept", "a/b c", ".kept"])",
         {QStringLiteral(".kept"), QStringLiteral("a/b c")}},
        {"no list", R"({"folders": [".x"]})", {}},
        {"cut short", R"([".x", ".y)", {}},
        {"not JSON", "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n", {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XdgUserDirs::parseRemembered(c.bytes), c.folders) << c.what;
    ASSERT_TRUE(QFile::remove(memory));
    ASSERT_EQ(::mkfifo(QFile::encodeName(memory).constData(), 0600), 0);
    EXPECT_TRUE(XdgUserDirs::readRemembered(h).isEmpty());
    // A pipe in its place is neither waited on nor written through: a file takes its name.
    home.write(QStringLiteral(".config/user-dirs.dirs"), "XDG_PUBLICSHARE_DIR=\"$HOME/.public\"\n");
    UserPaths::UserFolders{h};
    EXPECT_TRUE(QFileInfo(memory).isFile());
    EXPECT_EQ(XdgUserDirs::readRemembered(h), QStringList{QStringLiteral(".public")});
    ASSERT_TRUE(QFile::remove(memory));

    // A long-lived home that renamed its folders many times: the newest are kept, the file
    // stays small.
    QByteArray many;
    for (int i = 0; i < 100; ++i)
        many += "XDG_F" + QByteArray::number(i) + "_DIR=\"$HOME/." + QByteArray(200, 'x') + QByteArray::number(i) + "\"\n";
    home.write(QStringLiteral(".config/user-dirs.dirs"), many);
    {
        const UserPaths::UserFolders folders(h);
        EXPECT_TRUE(folders.refusesLeftoverRelative(QStringLiteral(".") + QString(200, u'x') + QStringLiteral("99/a")));
    }
    const QStringList kept = XdgUserDirs::readRemembered(h);
    EXPECT_FALSE(kept.isEmpty());
    EXPECT_LE(kept.size(), 64);
    EXPECT_EQ(kept.first(), QStringLiteral(".") + QString(200, u'x') + QStringLiteral("0"));
    EXPECT_LE(QFileInfo(memory).size(), 16 * 1024);
}

// The folders read by what each is for: the key's middle as the name, the last line that names
// a folder standing for the name (a skipped line changes nothing), each name once.
TEST(XdgUserDirs, ReadsEachFolderByWhatItIsFor)
{
    const QString h = QStringLiteral("/home/amy");
    using F = XdgUserDirs::NamedFolder;
    const struct {
        const char* what;
        QByteArray text;
        QList<F> folders;
    } cases[] = {
        {"as the desktop writes it",
         "XDG_DESKTOP_DIR=\"$HOME/桌面\"\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\nXDG_DOCUMENTS_DIR=\"$HOME/文档\"\n"
         "XDG_VIDEOS_DIR=\"$HOME/视频\"\n",
         {{"DESKTOP", h + QStringLiteral("/桌面")}, {"DOWNLOAD", h + QStringLiteral("/下载")},
          {"DOCUMENTS", h + QStringLiteral("/文档")}, {"VIDEOS", h + QStringLiteral("/视频")}}},
        {"the last line stands, in the place of the first",
         "XDG_DOWNLOAD_DIR=\"$HOME/Old\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\n",
         {{"DOWNLOAD", h + QStringLiteral("/下载")}, {"MUSIC", h + QStringLiteral("/Musik")}}},
        {"a later line that names nothing leaves the folder",
         "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\nXDG_DOWNLOAD_DIR=\"relative\"\nXDG_DOWNLOAD_DIR=\"$HOME/open\n",
         {{"DOWNLOAD", h + QStringLiteral("/下载")}}},
        {"two names for one folder are two",
         "XDG_DESKTOP_DIR=\"$HOME/\"\nXDG_TEMPLATES_DIR=\"$HOME\"\nXDG_PUBLICSHARE_DIR=\"/srv/pub\"\n",
         {{"DESKTOP", h}, {"TEMPLATES", h}, {"PUBLICSHARE", QStringLiteral("/srv/pub")}}},
        {"nothing from what is not an assignment of a folder",
         "#XDG_DOCUMENTS_DIR=\"$HOME/c\"\nXDG_DIR=\"$HOME/d\"\nxdg_music_dir=\"$HOME/e\"\n", {}},
        {"the name without the blanks before =",
         "XDG_DOWNLOAD_DIR \t= \"$HOME/İndirilenler\"\nXDG_DOWNLOAD_DIR\t=\t\"$HOME/下载\"\n",
         {{"DOWNLOAD", h + QStringLiteral("/下载")}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XdgUserDirs::parseNamed(c.text, h), c.folders) << c.what;

    test::TestHome home;
    test::ScopedEnv noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_TRUE(XdgUserDirs::readNamed(home.path()).isEmpty());
    home.write(QStringLiteral(".config/user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n");
    EXPECT_EQ(XdgUserDirs::readNamed(home.path()), (QList<F>{{"DOWNLOAD", home.file(QStringLiteral("下载"))}}));
}

// Where a home keeps its content folders: the local folder user-dirs.dirs names and the English
// one; a folder named outside the home or the home itself is none of them; what is looked for
// on disk is what exists, each folder once, the real folder rather than a link to it.
TEST(ContentFolders, TheLocalFolderAndTheEnglishOneEachOnce)
{
    using K = UserPaths::ContentKind;
    test::TestHome home;
    const QString h = home.path();
    test::ScopedEnv noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    const auto at = [&](const char* relative) { return h + u'/' + QString::fromUtf8(relative); };

    // Without a user-dirs.dirs: the English names, as before.
    {
        const UserPaths::ContentFolders folders(h);
        EXPECT_EQ(folders.places(K::downloads), QStringList{at("Downloads")});
        EXPECT_EQ(folders.places(K::movies), QStringList{at("Movies")});
        EXPECT_TRUE(folders.named(K::downloads).isEmpty());
        EXPECT_TRUE(folders.existing(UserPaths::ContentFolders::allKinds()).isEmpty());
        home.mkdir(QStringLiteral("Documents"));
        home.mkdir(QStringLiteral("Desktop"));
        EXPECT_EQ(folders.existing(UserPaths::ContentFolders::allKinds()), (QStringList{at("Desktop"), at("Documents")}));
    }

    QTemporaryDir outside;
    home.write(QStringLiteral(".config/user-dirs.dirs"),
               "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n"
               "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n"
               "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"  // the English name itself
               "XDG_MUSIC_DIR=\"" + QFile::encodeName(outside.path()) + "\"\n"  // outside the home
               "XDG_PICTURES_DIR=\"$HOME/图片\"\n"  // never made
               "XDG_VIDEOS_DIR=\"$HOME/\"\n"  // switched off: the home itself
               "XDG_TEMPLATES_DIR=\"$HOME/模板\"\n");
    home.mkdir(QStringLiteral("桌面"));
    home.mkdir(QStringLiteral("下载"));
    home.mkdir(QStringLiteral("模板"));
    home.mkdir(QStringLiteral("Music"));
    const UserPaths::ContentFolders folders(h);
    EXPECT_EQ(folders.named(K::downloads), at("下载"));
    EXPECT_EQ(folders.places(K::desktop), (QStringList{at("桌面"), at("Desktop")}));
    EXPECT_EQ(folders.places(K::documents), QStringList{at("Documents")});
    EXPECT_EQ(folders.places(K::music), QStringList{at("Music")});
    EXPECT_TRUE(folders.named(K::music).isEmpty());
    EXPECT_EQ(folders.places(K::pictures), (QStringList{at("图片"), at("Pictures")}));
    EXPECT_EQ(folders.places(K::movies), QStringList{at("Movies")});
    EXPECT_EQ(folders.existing(UserPaths::ContentFolders::allKinds()),
              (QStringList{at("桌面"), at("Desktop"), at("Documents"), at("下载"), at("Music")}));
    EXPECT_EQ(folders.existing({K::downloads, K::desktop}), (QStringList{at("下载"), at("桌面"), at("Desktop")}));

    // The English name kept as a link to the local folder is that folder: given once, as
    // itself; the same the other way round, and a link to a folder elsewhere is a folder.
    ASSERT_TRUE(QFile::link(at("下载"), at("Downloads")));
    EXPECT_EQ(folders.existing({K::downloads}), QStringList{at("下载")});
    ASSERT_TRUE(QDir(at("桌面")).removeRecursively());
    ASSERT_TRUE(QFile::link(at("Desktop"), at("桌面")));
    EXPECT_EQ(folders.existing({K::desktop}), QStringList{at("Desktop")});
    ASSERT_TRUE(QFile::remove(at("Desktop")) || QDir(at("Desktop")).removeRecursively());
    EXPECT_TRUE(folders.existing({K::desktop}).isEmpty());  // a dangling link is nothing
    ASSERT_TRUE(QFile::remove(at("桌面")));
    ASSERT_TRUE(QFile::link(outside.path(), at("桌面")));
    EXPECT_EQ(folders.existing({K::desktop}), QStringList{at("桌面")});
    // One folder named for two kinds is given once, where it first comes; a link with no
    // place of its own beside it stands for its folder.
    home.write(QStringLiteral(".config/user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"$HOME/Desktop\"\n");
    home.mkdir(QStringLiteral("Desktop"));
    EXPECT_EQ(UserPaths::ContentFolders(h).existing({K::downloads, K::desktop}),
              (QStringList{at("Desktop"), at("Downloads")}));
}

// A file put in place under a name: a link there is replaced, its target never written; a
// name that cannot be replaced keeps what it held and nothing is left beside it.
TEST(PosixIO, ReplaceFilePutsAFileOfItsOwnInPlaceOfTheName)
{
    test::TestHome home;
    const QString document = home.write(QStringLiteral("Documents/report.odt"), "the report");
    const QString folder = home.mkdir(QStringLiteral("out"));
    const QString name = folder + QStringLiteral("/export.log");
    ASSERT_TRUE(QFile::link(document, name));
    int error = 0;
    ASSERT_TRUE(PosixIO::replaceFile(name, "log lines\n", &error)) << error;
    QFile report(document);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_EQ(report.readAll(), QByteArray("the report"));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(name).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    QFile written(name);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("log lines\n"));
    // Again over the file it made: replaced whole, shorter or not.
    ASSERT_TRUE(PosixIO::replaceFile(name, "x"));
    EXPECT_EQ(QFileInfo(name).size(), 1);

    // A folder at the name, or no folder to write in: the errno, nothing changed or left over.
    const QString taken = home.mkdir(QStringLiteral("out/taken"));
    home.write(QStringLiteral("out/taken/inside"), "kept");
    error = 0;
    EXPECT_FALSE(PosixIO::replaceFile(taken, "y", &error));
    EXPECT_TRUE(error == EISDIR || error == ENOTEMPTY || error == EEXIST) << error;
    EXPECT_TRUE(QFileInfo(taken).isDir());
    error = 0;
    EXPECT_FALSE(PosixIO::replaceFile(folder + QStringLiteral("/missing/x.log"), "y", &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("export.log"), QStringLiteral("taken")}));
}

// A file replaced keeps its permissions: a 0600 file came back 0644, readable by others. A new
// name, or a link at the name (the entry replaced is the link, whose own mode means nothing),
// gets the caller's mode less the umask.
TEST(PosixIO, ReplaceFileKeepsThePermissionsOfTheFileItReplaces)
{
    test::TestHome home;
    const mode_t umaskBefore = ::umask(022);
    const auto modeOf = [](const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(07777);
    };
    const struct {
        const char* name;
        mode_t before;  // 0: nothing at the name; 1: a link to a 0600 document
        mode_t given;
        mode_t after;
    } cases[] = {
        {"private file", 0600, 0666, 0600},
        {"group-readable file", 0640, 0666, 0640},
        {"group-writable file, past the umask", 0664, 0666, 0664},
        {"private file, given a wider mode", 0600, 0644, 0600},
        {"read-only file", 0444, 0666, 0444},
        {"setuid program: the bit is not carried", 04755, 0666, 0755},
        {"new name", 0, 0666, 0644},
        {"new private name", 0, 0600, 0600},
        {"link to a private document", 1, 0666, 0644},
    };
    const QString document = home.write(QStringLiteral("Documents/private.txt"), "secret");
    ASSERT_EQ(::chmod(QFile::encodeName(document).constData(), 0600), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = home.file(QStringLiteral("out/%1").arg(QLatin1String(c.name)));
        QDir().mkpath(QFileInfo(name).path());
        if (c.before == 1) {
            ASSERT_TRUE(QFile::link(document, name));
        } else if (c.before != 0) {
            home.write(QStringLiteral("out/%1").arg(QLatin1String(c.name)), "old");
            ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), c.before), 0);
        }
        int error = 0;
        ASSERT_TRUE(PosixIO::replaceFile(name, "new", &error, c.given)) << error;
        EXPECT_EQ(modeOf(name), c.after);
        QFile written(name);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), QByteArray("new"));
    }
    EXPECT_EQ(modeOf(document), mode_t(0600));
    ::umask(umaskBefore);
}

TEST(FileSizes, MatchesFindOnHardLinksSparseFilesAndSymlinks)
{
    test::TestHome home;
    const QString root = home.mkdir(QStringLiteral("tree"));
    home.mkdir(QStringLiteral("tree/sub/deeper"));
    home.mkdir(QStringLiteral("tree/.hidden"));
    writeBytes(root + QStringLiteral("/one.bin"), 10000);
    writeBytes(root + QStringLiteral("/sub/deeper/two.bin"), 70000);
    writeBytes(root + QStringLiteral("/.hidden/three"), 5000);
    writeBytes(root + QStringLiteral("/empty"), 0);
    ASSERT_EQ(::link(QFile::encodeName(root + QStringLiteral("/one.bin")).constData(),
                     QFile::encodeName(root + QStringLiteral("/sub/one-link.bin")).constData()), 0);
    // A 50 MB sparse file occupies only the block written at its end.
    {
        const int fd = ::open(QFile::encodeName(root + QStringLiteral("/sparse.img")).constData(),
                              O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "end", 3, 50 * 1024 * 1024), 3);
        ::close(fd);
    }
    // Links, to a file inside and to a large tree outside, add nothing.
    writeBytes(home.file(QStringLiteral("outside.bin")), 300000);
    ASSERT_EQ(::symlink("one.bin", QFile::encodeName(root + QStringLiteral("/link-in")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(home.path()).constData(),
                        QFile::encodeName(root + QStringLiteral("/sub/link-out")).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/pipe")).constData(), 0600), 0);

    const std::int64_t expected = findBlocks(root);
    ASSERT_GT(expected, 0);
    EXPECT_EQ(FileSizes::allocatedSize(root), expected);
    // The hard link counts twice, the sparse file only by what it occupies.
    EXPECT_LT(FileSizes::allocatedSize(root), 1024 * 1024);
    EXPECT_EQ(FileSizes::itemAllocatedSize(root), expected);
    EXPECT_EQ(FileSizes::itemAllocatedSize(root + QStringLiteral("/one.bin")), blocksOf(root + QStringLiteral("/one.bin")));

    const std::int64_t hiddenBytes = blocksOf(root + QStringLiteral("/.hidden/three"));
    EXPECT_EQ(FileSizes::allocatedSize(root, FileSizes::SkipsHiddenFiles), expected - hiddenBytes);
    EXPECT_EQ(FileSizes::allocatedSize(root, FileSizes::SkipsSubdirectoryDescendants),
              blocksOf(root + QStringLiteral("/one.bin")) + blocksOf(root + QStringLiteral("/empty"))
                  + blocksOf(root + QStringLiteral("/sparse.img")));
}

TEST(FileSizes, HardLinkInSubfolderCountsTwice)
{
    test::TestHome home;
    const QString root = home.mkdir(QStringLiteral("pair/sub"));
    writeBytes(home.file(QStringLiteral("pair/file")), 20000);
    ::link(QFile::encodeName(home.file(QStringLiteral("pair/file"))).constData(),
           QFile::encodeName(root + QStringLiteral("/file")).constData());
    EXPECT_EQ(FileSizes::allocatedSize(home.file(QStringLiteral("pair"))), 2 * blocksOf(home.file(QStringLiteral("pair/file"))));
}

TEST(FileSizes, MissingFolderOrPlainFileIsZero)
{
    test::TestHome home;
    EXPECT_EQ(FileSizes::allocatedSize(home.file(QStringLiteral("absent"))), 0);
    writeBytes(home.file(QStringLiteral("plain")), 9000);
    EXPECT_EQ(FileSizes::allocatedSize(home.file(QStringLiteral("plain"))), 0);
}

TEST(FileSizes, CancelledWalkAnswersThePartialSum)
{
    test::TestHome home;
    const QString root = home.mkdir(QStringLiteral("flat"));
    for (const char* name : {"a", "b", "c", "d"})
        writeBytes(root + u'/' + QLatin1String(name), 8192);
    const std::int64_t each = blocksOf(root + QStringLiteral("/a"));
    int asked = 0;
    const auto size = FileSizes::allocatedSize(root, 0, [&] { return ++asked == 3; });
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(size, 2 * each);
}

TEST(FileSizes, UnreadableFolderIsZeroForAnUnprivilegedUser)
{
    test::TestHome home;
    const QString root = home.mkdir(QStringLiteral("locked"));
    writeBytes(root + QStringLiteral("/secret"), 8192);
    ::chmod(QFile::encodeName(root).constData(), 0700);
    // The temp home must be traversable for the other user to reach the folder at all.
    ::chmod(QFile::encodeName(home.path()).constData(), 0755);
    if (geteuid() != 0) {
        EXPECT_EQ(FileSizes::allocatedSize(root), 0);
        return;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        _exit(FileSizes::allocatedSize(root) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(FileKind, LabelsByTheLastExtension)
{
    const struct {
        const char* name;
        QString label;
    } cases[] = {
        {"Movie.MOV", QStringLiteral("视频")},
        {"archive.tar.gz", QStringLiteral("压缩")},
        {"libfoo.a", QStringLiteral("开发")},
        {"/x/Some.app/", QStringLiteral("开发")},
        {"disk.qcow2", QStringLiteral("镜像")},
        {"boot.iso", QStringLiteral("ISO")},
        {"song.Flac", QStringLiteral("音频")},
        {"photo.heic", QStringLiteral("图片")},
        {"deck.pptx", QStringLiteral("文稿")},
        {"README", QStringLiteral("文件")},
        {"notes.txt", QStringLiteral("文件")},
        {".zip", QStringLiteral("文件")},
        {"trailing.", QStringLiteral("文件")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileKind::label(QString::fromUtf8(c.name)), c.label) << c.name;
}

TEST(ByteFormat, RoundsHalvesAwayFromZero)
{
    EXPECT_EQ(ByteFormat::gb(1'499'999'999), QStringLiteral("1 GB"));
    EXPECT_EQ(ByteFormat::gb(1'500'000'000), QStringLiteral("2 GB"));
    EXPECT_EQ(ByteFormat::gb(0), QStringLiteral("0 GB"));
    EXPECT_EQ(ByteFormat::gb(-2'500'000'000), QStringLiteral("-3 GB"));
    EXPECT_EQ(ByteFormat::gb(994'662'584'320), QStringLiteral("995 GB"));
}

TEST(DiskInfo, MatchesDfForTheRootVolume)
{
    const QString out = run(QStringLiteral("df"), {QStringLiteral("-B1"), QStringLiteral("--output=size,avail"),
                                                   QStringLiteral("/")});
    const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << out.toStdString();
    const QStringList figures = lines.at(1).simplified().split(u' ');
    ASSERT_EQ(figures.size(), 2);
    const auto info = DiskInfo::current();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->totalBytes, figures.at(0).toLongLong());
    // Other processes write meanwhile; 64 MB covers that.
    EXPECT_NEAR(double(info->availableBytes), figures.at(1).toDouble(), 64.0 * 1024 * 1024);
    EXPECT_FALSE(info->volumeName.isEmpty());
    EXPECT_FALSE(DiskInfo::forPath(QStringLiteral("/no/such/volume/here")).has_value());
}

TEST(InstalledApps, CountsDistinctVisibleAppNames)
{
    test::TestHome home;
    const QString system = home.mkdir(QStringLiteral("sys/Applications"));
    home.mkdir(QStringLiteral("sys/Applications/Safari.app/Contents"));
    home.mkdir(QStringLiteral("sys/Applications/Mail.app"));
    home.mkdir(QStringLiteral("sys/Applications/Tool.APP"));
    home.mkdir(QStringLiteral("sys/Applications/.Hidden.app"));
    home.mkdir(QStringLiteral("sys/Applications/Folder/Nested.app"));
    home.write(QStringLiteral("sys/Applications/Notes.app.zip"));
    const QString utilities = home.mkdir(QStringLiteral("sys/Applications/Utilities/Terminal.app"));
    home.mkdir(QStringLiteral("Applications/Safari.app"));
    home.write(QStringLiteral("Applications/Script.app"), "a file named like an app");

    const QStringList defaults = InstalledApps::folders();
    ASSERT_EQ(defaults.size(), 3);
    EXPECT_EQ(defaults.at(2), home.file(QStringLiteral("Applications")));

    const QStringList folders{system, system + QStringLiteral("/Utilities"), home.file(QStringLiteral("Applications")),
                              home.file(QStringLiteral("missing"))};
    // Safari (once), Mail, Terminal, Script.
    EXPECT_EQ(InstalledApps::count(folders), 4);
    EXPECT_EQ(InstalledApps::count({home.file(QStringLiteral("missing"))}), 0);
}

TEST(FinderTrashSetting, ReadsBoolsAndNumbersOnly)
{
    const struct {
        QVariant stored;
        std::optional<bool> expected;
    } cases[] = {
        {QVariant(), std::nullopt},
        {QVariant(true), true},
        {QVariant(false), false},
        {QVariant(qlonglong(1)), true},
        {QVariant(0), false},
        {QVariant(0.5), true},
        {QVariant(QStringLiteral("true")), std::nullopt},
        {QVariant(QVariantList{true}), std::nullopt},
    };
    for (const auto& c : cases) {
        FinderTrashSetting::setReaderForTesting([&] { return c.stored; });
        EXPECT_EQ(FinderTrashSetting::autoRemovesOldItems(), c.expected) << c.stored.toString().toStdString();
    }
    FinderTrashSetting::setReaderForTesting({});
}

// The desktop's own setting comes from gsettings on the PATH; one in a folder anybody can write
// could be anybody's program and is passed over for the next.
TEST(FinderTrashSetting, AsksOnlyAGsettingsNobodyElseCouldHavePlaced)
{
    test::TempDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString marker = dir.filePath(QStringLiteral("ran"));
    auto tool = [&](const QString& folder, mode_t mode, const QByteArray& body) {
        ASSERT_TRUE(QDir().mkpath(dir.filePath(folder)));
        QFile file(dir.filePath(folder + QStringLiteral("/gsettings")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(file.fileName()).constData(), 0755), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath(folder)).constData(), mode), 0);
    };
    tool(QStringLiteral("open"), 0777, "echo ran > '" + marker.toUtf8() + "'; echo true");
    tool(QStringLiteral("own"), 0755, "[ \"$*\" = 'get org.gnome.desktop.privacy remove-old-trash-files' ] && echo false");
    FinderTrashSetting::setReaderForTesting({});
    const struct {
        QString path;
        std::optional<bool> expected;
    } cases[] = {
        {dir.filePath(QStringLiteral("open")) + u':' + dir.filePath(QStringLiteral("own")), false},
        {dir.filePath(QStringLiteral("open")), std::nullopt},
        // The current folder, given as an empty or relative entry, is never searched.
        {QStringLiteral(":open:own"), std::nullopt},
    };
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const test::ScopedEnv path("PATH", c.path.toUtf8());
        EXPECT_EQ(FinderTrashSetting::autoRemovesOldItems(), c.expected);
        EXPECT_FALSE(QFile::exists(marker));
    }
    QDir::setCurrent(previous);
}

TEST(PackageExtensions, NamesByTheirLastExtensionInAnyCase)
{
    struct Case { const char* name; bool package; };
    const Case cases[] = {
        {"Tool.app", true},       {"Tool.APP", true},        {"Photos Library.photoslibrary", true},
        {"x.tar.framework", true}, {"My.App.zip", false},    {"app", false},
        {".app", false},           {"Tool.", false},          {"Tool.apps", false},
        {"Tool.ap", false},        {"notes.xcarchive", true}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hl::PackageExtensions::isPackageName(c.name), c.package) << c.name;
}

TEST(LaunchLabels, ALabelBelongsOnlyToItsIdentifierOrBelowIt)
{
    struct Case { const char* label; const char* id; bool belongs; };
    const Case cases[] = {
        {"com.example.app", "com.example.app", true},
        {"com.example.app.helper", "com.example.app", true},
        {"com.example.apphelper", "com.example.app", false},
        {"com.foobar.x", "com.foo", false},
        {"com.apple.x", "com.apple", true},  // belongs, but "com.apple" is no specific identifier
        {"org.x.com.example.app", "com.example.app", false},
        {"com.example", "com.example.app", false},
        {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hl::LaunchLabels::belongsTo(c.label, c.id), c.belongs) << c.label << " / " << c.id;
}

TEST(LaunchLabels, AnOwnPropertyListNeedsASpecificIdentifierAndItsLabelAsFileName)
{
    struct Case { const char* file; const char* label; const char* id; bool own; };
    const Case cases[] = {
        {"com.example.app.plist", "com.example.app", "com.example.app", true},
        {"com.example.app.helper.plist", "com.example.app.helper", "com.example.app", true},
        {"com.example.app.PLIST", "com.example.app", "com.example.app", false},
        {"other.plist", "com.example.app", "com.example.app", false},
        {"com.other.agent.plist", "com.other.agent", "com", false},
        {"com.vendor.x.plist", "com.vendor.x", "com.vendor", false},
        {"com..x.plist", "com..x", "com..x", false},
        {".plist", "", "com.example.app", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hl::LaunchLabels::isOwnPropertyList(c.file, c.label, c.id), c.own) << c.file;
}
