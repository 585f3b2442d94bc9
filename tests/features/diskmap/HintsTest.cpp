// Hints by place in the home folder, by folder name with marker files, and by kind; inheritance
// from the nearest ancestor and where it stops.
#include "features/diskmap/DiskMapHints.h"

#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace hl::diskmap;

namespace {

// Builds small trees in a temporary directory and checks which hint Hints::hint gives for a path,
// its kind and a home folder. A test fills its Fixture first, then looks paths up. The subfolder
// home plays the home folder, so entries beside it, such as shared, lie outside it. Tests that
// look up paths empty the hint cache first, because it outlives a single call and could carry an
// answer over. The two tables pair a path with its expected level, start of summary and source of
// inheritance.
struct Fixture {
    QTemporaryDir dir;
    std::string home() const { return dir.path().toStdString() + "/home"; }
    std::string path(const std::string& rel) const { return dir.path().toStdString() + "/" + rel; }
    // Missing parent folders are made first, since opening a file for writing does not create
    // them. The file stays empty, so a marker made this way can only be recognised by its name and
    // place.
    void touch(const std::string& rel) const
    {
        const QString p = QString::fromStdString(path(rel));
        QDir().mkpath(p.section(u'/', 0, -2));
        QFile f(p);
        f.open(QIODevice::WriteOnly);
    }
    void mkdir(const std::string& rel) const { QDir().mkpath(QString::fromStdString(path(rel))); }
};

}  // namespace

TEST(DiskMapHints, PlacesNamesKindsAndInheritance)
{
    Hints::clearCache();
    Fixture f;
    f.mkdir("home/Library/Preferences");
    f.touch("home/Library/Caches/com.example.app/data");
    // The same marker lies beside this target and the one under rust. Only the parent's name,
    // src-tauri, differs, and the table expects a Tauri summary here and a Cargo one there.
    f.touch("home/proj/src-tauri/Cargo.toml");
    f.mkdir("home/proj/src-tauri/target");
    f.touch("home/rust/Cargo.toml");
    f.mkdir("home/rust/target");
    f.touch("home/java/pom.xml");
    f.mkdir("home/java/target");
    // No marker file lies beside it, and the name target alone must give no hint.
    f.mkdir("home/bare/target");
    f.touch("home/gr/build.gradle.kts");
    f.mkdir("home/gr/build");
    f.touch("home/web/package.json");
    f.mkdir("home/web/build");
    f.mkdir("home/py/env");
    f.touch("home/web/node_modules/a/b/index.js");
    f.touch("home/tagged/CACHEDIR.TAG");
    // Both lie outside home. node_modules is known by name and still gets its hint, while
    // Library/Caches is known by its place under home and gets none.
    f.touch("shared/node_modules/x");
    f.touch("shared/Library/Caches/y");

    struct Case {
        std::string rel;
        NodeKind kind;
        std::optional<HintLevel> level;
        const char* summaryStart;  // null: any
        // Name of the ancestor that gave the hint; no value means the hint is the path's own.
        std::optional<QString> from;
    };
    // Xcode.app and Installer.DMG are never created, so their rows rest on name and kind alone,
    // and the upper-case ending must match too.
    const std::vector<Case> cases{
        {"home/Library/Caches", NodeKind::directory, HintLevel::safe, "应用缓存", std::nullopt},
        {"home/Library/Caches/com.example.app/data", NodeKind::file, HintLevel::safe, "应用缓存", QStringLiteral("Caches")},
        {"home/Library/Preferences", NodeKind::directory, std::nullopt, nullptr, std::nullopt},
        {"home/Library", NodeKind::directory, HintLevel::critical, "应用和系统", std::nullopt},
        {"home/proj/src-tauri/target", NodeKind::directory, HintLevel::safe, "Tauri", std::nullopt},
        {"home/rust/target", NodeKind::directory, HintLevel::safe, "Rust（Cargo）", std::nullopt},
        {"home/java/target", NodeKind::directory, HintLevel::safe, "Maven 编译产物", std::nullopt},
        {"home/bare/target", NodeKind::directory, std::nullopt, nullptr, std::nullopt},
        {"home/gr/build", NodeKind::directory, HintLevel::safe, "Gradle 编译产物", std::nullopt},
        {"home/web/build", NodeKind::directory, HintLevel::safe, "前端构建输出", std::nullopt},
        {"home/py/env", NodeKind::directory, std::nullopt, nullptr, std::nullopt},
        {"home/web/node_modules", NodeKind::directory, HintLevel::safe, "项目依赖", std::nullopt},
        {"home/web/node_modules/a/b/index.js", NodeKind::file, HintLevel::safe, "项目依赖", QStringLiteral("node_modules")},
        {"home/Xcode.app", NodeKind::package, HintLevel::appData, "应用程序", std::nullopt},
        {"home/Installer.DMG", NodeKind::file, HintLevel::safe, "安装包", std::nullopt},
        {"home/tagged", NodeKind::directory, HintLevel::safe, "这个目录自己声明为缓存", std::nullopt},
        {"home", NodeKind::directory, std::nullopt, nullptr, std::nullopt},
        {"shared/node_modules/x", NodeKind::file, HintLevel::safe, "项目依赖", QStringLiteral("node_modules")},
        {"shared/Library/Caches/y", NodeKind::file, std::nullopt, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Hint> h = Hints::hint(f.path(c.rel), c.kind, f.home());
        ASSERT_EQ(h.has_value(), c.level.has_value()) << c.rel;
        if (!h)
            continue;
        EXPECT_EQ(h->level, *c.level) << c.rel;
        EXPECT_TRUE(h->summary.startsWith(QString::fromUtf8(c.summaryStart))) << c.rel << " " << h->summary.toStdString();
        EXPECT_EQ(h->inheritedFrom, c.from) << c.rel;
    }
    // The Library folder is not inheritable: nothing below it without a hint of its own inherits.
    EXPECT_FALSE(Hints::hint(f.path("home/Library/Preferences/x.plist"), NodeKind::file, f.home()));
}

// A home whose desktop names its folders in Chinese: 下载, 文档 (one level down) and 视频 are
// told as Downloads, Documents and Movies are, and what lies in them inherits it. A folder
// named as the home itself, as a way out of it, or outside it gains no hint, nor does a fixed
// place the file names lose its own.
TEST(DiskMapHints, TheContentFoldersUnderTheNamesTheHomeGivesThem)
{
    // user-dirs.dirs is looked up under XDG_CONFIG_HOME when that is set, so a value from the
    // machine running the test would lead away from the file written below.
    hl::test::ScopedEnv noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    Hints::clearCache();
    Fixture f;
    f.mkdir("home/.config");
    {
        // The block ends before the first lookup, so the file is closed and its contents are
        // written out by then.
        QFile file(QString::fromStdString(f.path("home/.config/user-dirs.dirs")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The download, documents and videos entries name usable folders. Music is the home
        // itself, pictures climbs out through .., the public share is an absolute path outside,
        // desktop points at Library, which must stay critical, and templates is an entry that
        // brings no hint even for a proper folder.
        file.write("XDG_DOWNLOAD_DIR=\"$HOME/下载\"\nXDG_DOCUMENTS_DIR=\"$HOME/资料/文档\"\nXDG_VIDEOS_DIR=\"$HOME/视频\"\n"
                   "XDG_MUSIC_DIR=\"$HOME/\"\nXDG_PICTURES_DIR=\"$HOME/../shared\"\nXDG_DESKTOP_DIR=\"$HOME/Library\"\n"
                   "XDG_TEMPLATES_DIR=\"$HOME/模板\"\nXDG_PUBLICSHARE_DIR=\"" + QFile::encodeName(QString::fromStdString(f.path("public"))) + "\"\n");
    }
    f.touch("home/下载/setup.zip");
    f.touch("home/资料/文档/合同.pdf");
    f.mkdir("home/视频");
    f.mkdir("home/模板");
    f.mkdir("home/图片");
    f.touch("shared/photo.jpg");
    f.touch("public/x");

    struct Case {
        std::string rel;
        NodeKind kind;
        std::optional<HintLevel> level;
        const char* summaryStart;
        std::optional<QString> from;
    };
    // 资料 only leads to the documents folder and gets no hint itself. Downloads keeps its own hint
    // though the file moves downloads to 下载 and no such folder was created.
    const std::vector<Case> cases{
        {"home/下载", NodeKind::directory, HintLevel::personal, "下载的文件", std::nullopt},
        {"home/下载/setup.zip", NodeKind::file, HintLevel::personal, "下载的文件", QStringLiteral("下载")},
        {"home/资料/文档", NodeKind::directory, HintLevel::personal, "你的个人文件", std::nullopt},
        {"home/资料/文档/合同.pdf", NodeKind::file, HintLevel::personal, "你的个人文件", QStringLiteral("文档")},
        {"home/资料", NodeKind::directory, std::nullopt, nullptr, std::nullopt},
        {"home/视频", NodeKind::directory, HintLevel::personal, "你的个人文件", std::nullopt},
        {"home/Downloads", NodeKind::directory, HintLevel::personal, "下载的文件", std::nullopt},
        {"home/Library", NodeKind::directory, HintLevel::critical, "应用和系统", std::nullopt},
        {"home/模板", NodeKind::directory, std::nullopt, nullptr, std::nullopt},
        {"home/图片", NodeKind::directory, std::nullopt, nullptr, std::nullopt},
        {"home", NodeKind::directory, std::nullopt, nullptr, std::nullopt},
        {"shared", NodeKind::directory, std::nullopt, nullptr, std::nullopt},
        {"shared/photo.jpg", NodeKind::file, std::nullopt, nullptr, std::nullopt},
        {"public/x", NodeKind::file, std::nullopt, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Hint> h = Hints::hint(f.path(c.rel), c.kind, f.home());
        ASSERT_EQ(h.has_value(), c.level.has_value()) << c.rel;
        if (!h)
            continue;
        EXPECT_EQ(h->level, *c.level) << c.rel;
        EXPECT_TRUE(h->summary.startsWith(QString::fromUtf8(c.summaryStart))) << c.rel << " " << h->summary.toStdString();
        // The source is the folder's name on disk, such as 文档, not the entry's key or an English
        // name.
        EXPECT_EQ(h->inheritedFrom, c.from) << c.rel;
    }
}

TEST(DiskMapHints, ARealVirtualEnvironmentIsRecognised)
{
    Hints::clearCache();
    Fixture f;
    f.mkdir("home/app");
    const QString env = QString::fromStdString(f.path("home/app/env"));
    // Any result but 0 skips the test, and that includes a python3 that cannot be started.
    if (QProcess::execute(QStringLiteral("python3"), {QStringLiteral("-m"), QStringLiteral("venv"), QStringLiteral("--without-pip"), env}) != 0)
        GTEST_SKIP() << "python3 -m venv is not available";
    const auto h = Hints::hint(env.toStdString(), NodeKind::directory, f.home());
    ASSERT_TRUE(h);
    EXPECT_EQ(h->level, HintLevel::safe);
    EXPECT_TRUE(h->summary.startsWith(QStringLiteral("Python 虚拟环境")));
}

TEST(DiskMapHints, AggregatesAndTheVirtualRoot)
{
    // One node serves both checks: only the id passed with it changes, so the id decides between
    // critical and otherAccount.
    Node system;
    system.kind = NodeKind::aggregate;
    EXPECT_EQ(Hints::hint(system, systemNodeId, "/home/u")->level, HintLevel::critical);
    EXPECT_EQ(Hints::hint(system, otherUsersNodeId, "/home/u")->level, HintLevel::otherAccount);
    Node virtualRoot;
    EXPECT_FALSE(Hints::hint(virtualRoot, "", "/home/u"));
}

TEST(DiskMapHints, TheCacheKeepsAnAnswerUntilCleared)
{
    Hints::clearCache();
    Fixture f;
    f.mkdir("home/p/target");
    const std::string target = f.path("home/p/target");
    EXPECT_FALSE(Hints::hint(target, NodeKind::directory, f.home()));
    // The marker arrives after the first answer. That answer was no hint, so the next line shows
    // that a miss is kept too.
    f.touch("home/p/Cargo.toml");
    EXPECT_FALSE(Hints::hint(target, NodeKind::directory, f.home()));
    Hints::clearCache();
    EXPECT_TRUE(Hints::hint(target, NodeKind::directory, f.home()));
}
