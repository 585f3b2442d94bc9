// scripts/install.sh: the installed bundle is root's alone, whoever owned the built one.
#include "HelperTestSupport.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace hl::test::helper;

namespace {

// Runs the real script with HL_INSTALL_ROOT set to `prefix`, so the tests look for the results
// below that folder. Returns the script's exit code, or -1 when a signal ended it, a value no exit
// code can take. `err`, if given, is overwritten with what this run wrote to standard error.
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
    // -perm /022 matches when either write bit is set. The parentheses are needed because -o binds
    // more loosely than the implied "and": without them the link test and -print would belong to
    // the owner test alone. They need no escaping, as no shell is involved. Links are left out
    // since Linux shows their mode as 0777 whatever they point to.
    find.start(QStringLiteral("find"), {path, QStringLiteral("("), QStringLiteral("-perm"), QStringLiteral("/022"),
                                        QStringLiteral("-o"), QStringLiteral("!"), QStringLiteral("-user"), QStringLiteral("root"),
                                        QStringLiteral(")"), QStringLiteral("!"), QStringLiteral("-type"), QStringLiteral("l"),
                                        QStringLiteral("-print")});
    find.waitForFinished(30000);
    // The output ends in a newline, so the split yields an empty last piece, which must not count
    // as an entry.
    for (const QByteArray& line : find.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            found << QString::fromUtf8(line);
    return found;
}

}  // namespace

TEST(InstallScript, InstalledBundleIsRootsAlone)
{
    // Giving the built tree to another user, as done below, takes root as well.
    if (::geteuid() != 0)
        GTEST_SKIP() << "the script runs as root";
    QTemporaryDir built, prefix;
    const QString bundle = built.path() + QStringLiteral("/Harrowlight.app");
    QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"));
    QDir().mkpath(bundle + QStringLiteral("/Contents/Resources"));
    // open() takes the umask off this mode: under 022 the 0777 ends as 0755. The chmod calls below
    // put the write bits back, so the script really meets a loose bundle.
    ASSERT_TRUE(writeFile(bundle + QStringLiteral("/Contents/MacOS/harrowlight"), "#!/bin/sh\n", 0777));
    ASSERT_TRUE(writeFile(bundle + QStringLiteral("/Contents/Resources/HarrowlightOstraPrivilegedHelper"), "#!/bin/sh\n", 0775));
    ASSERT_TRUE(writeFile(bundle + QStringLiteral("/Contents/Info.plist"), "<plist/>", 0666));
    ::chmod(qPrintable(bundle + QStringLiteral("/Contents/MacOS/harrowlight")), 0777);
    ::chmod(qPrintable(bundle + QStringLiteral("/Contents/Resources")), 0777);
    // Numeric ids, so no account with that number has to exist. It runs after the writes, to cover
    // the whole tree.
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("1000:1000"), bundle});

    ASSERT_EQ(install(prefix.path(), bundle), 0);
    const QString dest = prefix.path() + QStringLiteral("/Applications/Harrowlight.app");
    // A missing folder would give notRootsAlone nothing to list, so the empty result below means
    // something only together with this check.
    EXPECT_TRUE(exists(dest + QStringLiteral("/Contents/MacOS/harrowlight")));
    EXPECT_EQ(notRootsAlone(prefix.path() + QStringLiteral("/Applications")), QStringList{});
    struct stat st {};
    ::stat(qPrintable(dest + QStringLiteral("/Contents/MacOS/harrowlight")), &st);
    // Tightening the modes must not cost the program its execute bit. `st` starts zeroed, so a
    // failed stat fails here too.
    EXPECT_TRUE(st.st_mode & S_IXUSR);

    // Again over the installed copy: replaced whole, nothing of the old left.
    ASSERT_TRUE(writeFile(dest + QStringLiteral("/stale"), "x"));
    ASSERT_EQ(install(prefix.path(), bundle), 0);
    // The built bundle has no such file, so it could survive only if the new copy were laid over
    // the old one.
    EXPECT_FALSE(exists(dest + QStringLiteral("/stale")));
    // Compares the full listing, hidden entries included, so a temporary or backup folder left
    // beside the bundle fails as well.
    EXPECT_EQ(QDir(prefix.path() + QStringLiteral("/Applications")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Harrowlight.app")});

    // No bundle, or a linked /Applications: refused.
    QByteArray err;
    EXPECT_EQ(install(prefix.path(), built.path() + QStringLiteral("/none.app"), &err), 1);
    QTemporaryDir linked;
    ::symlink(qPrintable(prefix.path() + QStringLiteral("/Applications")), qPrintable(linked.path() + QStringLiteral("/Applications")));
    // The link leads to a real folder that already took an install, so the refusal has to come
    // from the link itself. `err` is replaced on each call and holds this run's message alone.
    EXPECT_EQ(install(linked.path(), bundle, &err), 1);
    EXPECT_TRUE(err.contains("symbolic link")) << err.constData();
}

// The polkit actions go where polkit reads them, root's alone, valid against polkit's own DTD,
// each asking for the administrator in the active session and refusing everywhere else.
TEST(InstallScript, InstallsThePolkitActions)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the script runs as root";
    QTemporaryDir built, prefix;
    const QString bundle = built.path() + QStringLiteral("/Harrowlight.app");
    ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS")) && QDir().mkpath(bundle + QStringLiteral("/Contents/Resources")));
    ASSERT_TRUE(writeFile(bundle + QStringLiteral("/Contents/MacOS/harrowlight"), "#!/bin/sh\n", 0755));
    ASSERT_TRUE(writeFile(bundle + QStringLiteral("/Contents/Resources/HarrowlightOstraPrivilegedHelper"), "#!/bin/sh\n", 0755));
    ASSERT_EQ(install(prefix.path(), bundle), 0);
    const QString policy = prefix.path() + QStringLiteral("/usr/share/polkit-1/actions/net.pellucor.Harrowlight.policy");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(policy).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    // The mask 07777 keeps the set-id and sticky bits in the comparison, so the mode must be
    // exactly 0644.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(notRootsAlone(prefix.path() + QStringLiteral("/usr")), QStringList{});

    const QString dtd = QStringLiteral("/usr/share/polkit-1/policyconfig-1.dtd");
    if (QFile::exists(dtd)) {
        // Where the DTD is present xmllint is required too: execute() gives -2 when it cannot
        // start the program, which fails the test.
        EXPECT_EQ(QProcess::execute(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--dtdvalid"), dtd, policy}), 0);
    }
    QFile file(policy);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    for (const char* action : {"net.pellucor.Harrowlight.privileged-helper.remove-application",
                               "net.pellucor.Harrowlight.privileged-helper.measure-other-user-homes"}) {
        const qsizetype at = text.indexOf(QStringLiteral("<action id=\"%1\">").arg(QLatin1String(action)));
        ASSERT_GE(at, 0) << action;
        // Cut down to this one action, so that a setting found below cannot come from the other
        // action in the same file.
        const QString body = text.mid(at, text.indexOf(QStringLiteral("</action>"), at) - at);
        EXPECT_TRUE(body.contains(QStringLiteral("<allow_any>no</allow_any>"))) << action;
        EXPECT_TRUE(body.contains(QStringLiteral("<allow_inactive>no</allow_inactive>"))) << action;
        // With the _keep form polkit remembers the administrator's approval for a short while, so
        // a request soon after need not ask again.
        EXPECT_TRUE(body.contains(QStringLiteral("<allow_active>auth_admin_keep</allow_active>"))) << action;
    }
}
