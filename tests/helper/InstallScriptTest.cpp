// scripts/install.sh: the installed bundle is root's alone, whoever owned the built one.
#include "HelperTestSupport.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace hl::test::helper;

namespace {

int install(const QString& prefix, const QString& bundle, QByteArray* err = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HL_INSTALL_ROOT"), prefix);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(HL_SOURCE_DIR "/scripts/install.sh"), {bundle});
    p.waitForFinished(60000);
    if (err)
        *err = p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Every entry below `path` (itself included) whose mode lets group or others write, or whose
// owner is not root.
QStringList notRootsAlone(const QString& path)
{
    QStringList found;
    QProcess find;
    find.start(QStringLiteral("find"), {path, QStringLiteral("("), QStringLiteral("-perm"), QStringLiteral("/022"),
                                        QStringLiteral("-o"), QStringLiteral("!"), QStringLiteral("-user"), QStringLiteral("root"),
                                        QStringLiteral(")"), QStringLiteral("!"), QStringLiteral("-type"), QStringLiteral("l"),
                                        QStringLiteral("-print")});
    find.waitForFinished(30000);
    for (const QByteArray& line : find.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            found << QString::fromUtf8(line);
    return found;
}

}  // namespace

TEST(InstallScript, InstalledBundleIsRootsAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the script runs as root";
    QTemporaryDir built, prefix;
    const QString bundle = built.path() + QStringLiteral("/Harrowlight.app");
    QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"));
    QDir().mkpath(bundle + QStringLiteral("/Contents/Resources"));
    ASSERT_TRUE(writeFile(bundle + QStringLiteral("/Contents/MacOS/harrowlight"), "#!/bin/sh\n", 0777));
    ASSERT_TRUE(writeFile(bundle + QStringLiteral("/Contents/Resources/HarrowlightOstraPrivilegedHelper"), "#!/bin/sh\n", 0775));
    ASSERT_TRUE(writeFile(bundle + QStringLiteral("/Contents/Info.plist"), "<plist/>", 0666));
    ::chmod(qPrintable(bundle + QStringLiteral("/Contents/MacOS/harrowlight")), 0777);
    ::chmod(qPrintable(bundle + QStringLiteral("/Contents/Resources")), 0777);
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("1000:1000"), bundle});

    ASSERT_EQ(install(prefix.path(), bundle), 0);
    const QString dest = prefix.path() + QStringLiteral("/Applications/Harrowlight.app");
    EXPECT_TRUE(exists(dest + QStringLiteral("/Contents/MacOS/harrowlight")));
    EXPECT_EQ(notRootsAlone(prefix.path() + QStringLiteral("/Applications")), QStringList{});
    struct stat st {};
    ::stat(qPrintable(dest + QStringLiteral("/Contents/MacOS/harrowlight")), &st);
    EXPECT_TRUE(st.st_mode & S_IXUSR);

    // Again over the installed copy: replaced whole, nothing of the old left.
    ASSERT_TRUE(writeFile(dest + QStringLiteral("/stale"), "x"));
    ASSERT_EQ(install(prefix.path(), bundle), 0);
    EXPECT_FALSE(exists(dest + QStringLiteral("/stale")));
    EXPECT_EQ(QDir(prefix.path() + QStringLiteral("/Applications")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Harrowlight.app")});

    // No bundle, or a linked /Applications: refused.
    QByteArray err;
    EXPECT_EQ(install(prefix.path(), built.path() + QStringLiteral("/none.app"), &err), 1);
    QTemporaryDir linked;
    ::symlink(qPrintable(prefix.path() + QStringLiteral("/Applications")), qPrintable(linked.path() + QStringLiteral("/Applications")));
    EXPECT_EQ(install(linked.path(), bundle, &err), 1);
    EXPECT_TRUE(err.contains("symbolic link")) << err.constData();
}
