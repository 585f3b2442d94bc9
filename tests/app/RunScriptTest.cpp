// scripts/run.sh, the README's first command: it builds what the program's bundle holds and no
// test (the test command builds those, in the same folder), and without a display it starts the
// program on a virtual display and says so in one line, with how to stop it. Run in a copy of
// the scripts with stand-ins for the package set-up, cmake, xvfb-run and the program, which
// write down how they were called.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

bool writeScript(const QString& path, const QByteArray& body)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("#!/bin/sh\n" + body);
    f.close();
    return f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

struct ScriptRun {
    int exitCode = -1;
    QStringList output;  // standard output and error, a line each
    QStringList calls;   // what the stand-ins were asked, in order
};

class RunScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tree.isValid());
        const QString root = m_tree.path();
        for (const char* name : {"run.sh", "build.sh"}) {
            const QString target = root + QStringLiteral("/scripts/") + QLatin1String(name);
            QDir().mkpath(root + QStringLiteral("/scripts"));
            ASSERT_TRUE(QFile::copy(QStringLiteral(HL_SOURCE_DIR "/scripts/") + QLatin1String(name), target));
        }
        // Nothing to install here.
        ASSERT_TRUE(writeScript(root + QStringLiteral("/scripts/setup.sh"), "exit 0\n"));
        // cmake: a configure leaves the build folder's ninja file, as the real one does.
        ASSERT_TRUE(writeScript(root + QStringLiteral("/bin/cmake"),
                                "echo \"cmake $*\" >> \"$HL_STANDIN_LOG\"\n"
                                "if [ \"$1\" = -S ]; then mkdir -p \"$4\" && : > \"$4/build.ninja\"; fi\n"));
        // xvfb-run: its own options, then the command on display :42.
        ASSERT_TRUE(writeScript(root + QStringLiteral("/bin/xvfb-run"),
                                "echo \"xvfb-run $*\" >> \"$HL_STANDIN_LOG\"\n"
                                "while [ $# -gt 0 ]; do case \"$1\" in -a) shift ;; -s) shift 2 ;; *) break ;; esac; done\n"
                                "DISPLAY=:42\nexport DISPLAY\nexec \"$@\"\n"));
        ASSERT_TRUE(writeScript(root + QStringLiteral("/build/Harrowlight.app/Contents/MacOS/harrowlight"),
                                "echo \"program pid=$$ display=${DISPLAY:-} args=$*\" >> \"$HL_STANDIN_LOG\"\n"));
    }

    ScriptRun runScript(const QString& display)
    {
        const QString root = m_tree.path();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), root + QStringLiteral("/bin:") + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("HL_STANDIN_LOG"), root + QStringLiteral("/calls"));
        env.insert(QStringLiteral("HL_JOBS"), QStringLiteral("1"));
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "HL_BUILD_DIR", "HL_BUILD_TARGETS"})
            env.remove(QLatin1String(name));
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        QFile::remove(root + QStringLiteral("/calls"));
        QDir(root + QStringLiteral("/build")).remove(QStringLiteral("build.ninja"));

        QProcess script;
        script.setProcessEnvironment(env);
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(QStringLiteral("bash"), {root + QStringLiteral("/scripts/run.sh"), QStringLiteral("--an-argument")});
        ScriptRun result;
        if (!script.waitForFinished(60000)) {
            script.kill();
            script.waitForFinished();
            return result;
        }
        result.exitCode = script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1;
        result.output = QString::fromUtf8(script.readAll()).split(u'\n', Qt::SkipEmptyParts);
        QFile calls(root + QStringLiteral("/calls"));
        if (calls.open(QIODevice::ReadOnly))
            result.calls = QString::fromUtf8(calls.readAll()).split(u'\n', Qt::SkipEmptyParts);
        return result;
    }

    QTemporaryDir m_tree;
};

QStringList startingWith(const QStringList& lines, const QString& start)
{
    QStringList found;
    for (const QString& line : lines)
        if (line.startsWith(start))
            found << line;
    return found;
}

}  // namespace

TEST_F(RunScript, BuildsTheBundleAloneAndWithoutADisplaySaysWhereTheProgramRunsAndHowToStopIt)
{
    const ScriptRun run = runScript({});
    ASSERT_EQ(run.exitCode, 0) << run.output.join(u'\n').toStdString();
    const QStringList builds = startingWith(run.calls, QStringLiteral("cmake --build"));
    ASSERT_EQ(builds.size(), 1) << run.calls.join(u'\n').toStdString();
    EXPECT_TRUE(builds[0].endsWith(QStringLiteral(" --target harrowlight_bundle"))) << builds[0].toStdString();

    ASSERT_EQ(startingWith(run.calls, QStringLiteral("xvfb-run ")).size(), 1) << run.calls.join(u'\n').toStdString();
    const QStringList programs = startingWith(run.calls, QStringLiteral("program "));
    ASSERT_EQ(programs.size(), 1) << run.calls.join(u'\n').toStdString();
    const QRegularExpressionMatch program =
        QRegularExpression(QStringLiteral("^program pid=(\\d+) display=:42 args=--an-argument$")).match(programs[0]);
    ASSERT_TRUE(program.hasMatch()) << programs[0].toStdString();

    // One line: the virtual display it runs on, and how to stop it (the number is the program's).
    ASSERT_EQ(run.output.size(), 1) << run.output.join(u'\n').toStdString();
    const QString& line = run.output[0];
    EXPECT_TRUE(line.contains(QStringLiteral("virtual display :42 (xvfb-run)"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("Ctrl+C"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("kill ") + program.captured(1) + u'.')) << line.toStdString();
}

TEST_F(RunScript, WithADisplayStartsTheProgramThereAndSaysNothing)
{
    const ScriptRun run = runScript(QStringLiteral(":7"));
    ASSERT_EQ(run.exitCode, 0) << run.output.join(u'\n').toStdString();
    const QStringList builds = startingWith(run.calls, QStringLiteral("cmake --build"));
    ASSERT_EQ(builds.size(), 1) << run.calls.join(u'\n').toStdString();
    EXPECT_TRUE(builds[0].endsWith(QStringLiteral(" --target harrowlight_bundle"))) << builds[0].toStdString();
    EXPECT_TRUE(startingWith(run.calls, QStringLiteral("xvfb-run ")).isEmpty());
    const QStringList programs = startingWith(run.calls, QStringLiteral("program "));
    ASSERT_EQ(programs.size(), 1);
    EXPECT_TRUE(programs[0].endsWith(QStringLiteral(" display=:7 args=--an-argument"))) << programs[0].toStdString();
    EXPECT_TRUE(run.output.isEmpty()) << run.output.join(u'\n').toStdString();
}

// The target run.sh builds, in the real build folder: the bundle's three programs and its
// resources, and not one test or benchmark.
TEST(RunScriptTarget, TheBundleTargetBuildsTheProgramsAndNoTest)
{
    const QString build = QStringLiteral(HL_BINARY_DIR);
    if (!QFile::exists(build + QStringLiteral("/build.ninja")))
        GTEST_SKIP() << "not a Ninja build: " << build.toStdString();
    QProcess ninja;
    ninja.start(QStringLiteral("ninja"), {QStringLiteral("-C"), build, QStringLiteral("-t"), QStringLiteral("commands"),
                                          QStringLiteral("harrowlight_bundle")});
    ASSERT_TRUE(ninja.waitForFinished(60000));
    ASSERT_EQ(ninja.exitCode(), 0) << ninja.readAllStandardError().toStdString();
    const QStringList commands = QString::fromUtf8(ninja.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    for (const char* output : {"MacOS/harrowlight", "MacOS/harrowlight-agent", "Resources/HarrowlightOstraPrivilegedHelper"})
        EXPECT_EQ(commands.filter(QStringLiteral(" -o Harrowlight.app/Contents/") + QLatin1String(output) + u' ').size(), 1) << output;
    EXPECT_FALSE(commands.filter(QStringLiteral("/Harrowlight.app/Contents/Resources/en.lproj/")).isEmpty());
    const QStringList tests = commands.filter(QRegularExpression(QStringLiteral("(^|[ /])(tests|bench)/")));
    EXPECT_TRUE(tests.isEmpty()) << tests.mid(0, 5).join(u'\n').toStdString();
}
