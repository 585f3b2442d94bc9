// The bounded runner against real child processes: launch failures, exit codes, caps,
// time-outs, stubborn children, leftover grandchildren, cancellation and environment.
#include "core/BoundedProcessRunner.h"

#include "ScopedEnvironment.h"
#include "TestHome.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace hl;
using Outcome = BoundedProcessResult::Outcome;

namespace {

const QString kSh = QStringLiteral("/bin/sh");

BoundedProcessResult sh(const QString& script, double timeout = 10, std::int64_t limit = 1'000'000,
                        const BoundedProcessRunner::CancelCheck& cancel = {})
{
    return BoundedProcessRunner::run(kSh, {QStringLiteral("-c"), script}, timeout, limit, std::nullopt, cancel);
}

// A process is gone when it no longer exists or is only a zombie waiting for a reaper (in a
// container the init process may never reap it).
bool processIsGone(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype paren = text.lastIndexOf(')');
    return paren > 0 && text.size() > paren + 2 && (text.at(paren + 2) == 'Z' || text.at(paren + 2) == 'X');
}

}  // namespace

TEST(BoundedProcessRunner, LaunchFailures)
{
    QTemporaryDir dir;
    const QString notExecutable = dir.path() + QStringLiteral("/script.sh");
    QFile f(notExecutable);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\necho hi\n");
    f.close();
    QFile::setPermissions(notExecutable, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    const struct {
        const char* name;
        QString path;
        QStringList arguments;
    } cases[] = {
        {"missing program", dir.path() + QStringLiteral("/does-not-exist"), {}},
        {"a folder", dir.path(), {}},
        {"not executable", notExecutable, {}},
        {"name searched on PATH", QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("true")}},
        {"argument with NUL", kSh, {QStringLiteral("-c"), QStringLiteral("echo a") + QChar(0) + QStringLiteral("b")}},
    };
    for (const auto& c : cases) {
        const auto result = BoundedProcessRunner::run(c.path, c.arguments, 5, 100);
        EXPECT_EQ(result.outcome, Outcome::LaunchFailed) << c.name;
        EXPECT_FALSE(result.terminationStatus.has_value()) << c.name;
        EXPECT_TRUE(result.standardOutput.isEmpty()) << c.name;
        EXPECT_TRUE(result.standardError.isEmpty()) << c.name;
        EXPECT_GE(result.duration, 0) << c.name;
    }
}

TEST(BoundedProcessRunner, ExitStatusAndBothStreams)
{
    const auto failed = sh(QStringLiteral("echo out; echo err >&2; exit 3"));
    EXPECT_EQ(failed.outcome, Outcome::Failed);
    EXPECT_EQ(failed.terminationStatus, 3);
    EXPECT_EQ(failed.standardOutput, QStringLiteral("out\n"));
    EXPECT_EQ(failed.standardError, QStringLiteral("err\n"));

    const auto ok = sh(QStringLiteral("printf done"));
    EXPECT_EQ(ok.outcome, Outcome::Succeeded);
    EXPECT_EQ(ok.terminationStatus, 0);
    EXPECT_EQ(ok.standardOutput, QStringLiteral("done"));
    EXPECT_LT(ok.duration, 5);
    EXPECT_EQ(outcomeName(Outcome::LaunchFailed), QStringLiteral("launchFailed"));
    EXPECT_EQ(outcomeName(Outcome::TimedOut), QStringLiteral("timedOut"));
}

TEST(BoundedProcessRunner, ArgumentsReachTheProgramUntouched)
{
    const QStringList words = {QStringLiteral("a b"), QStringLiteral("$(echo pwned)"), QStringLiteral("it's"),
                               QStringLiteral("*"), QStringLiteral("line\nbreak"), QStringLiteral("中文"), QString()};
    const auto result = BoundedProcessRunner::run(QStringLiteral("/usr/bin/printf"),
                                                  QStringList{QStringLiteral("[%s]")} + words, 5, 10'000);
    ASSERT_EQ(result.outcome, Outcome::Succeeded);
    QString expected;
    for (const QString& w : words)
        expected += u'[' + w + u']';
    EXPECT_EQ(result.standardOutput, expected);
}

TEST(BoundedProcessRunner, TimeOutBelowTheMinimumIsRaised)
{
    for (double timeout : {0.0, -5.0, std::nan("")}) {
        const auto result = sh(QStringLiteral("sleep 5"), timeout);
        EXPECT_EQ(result.outcome, Outcome::TimedOut) << timeout;
        EXPECT_EQ(result.terminationStatus, SIGTERM) << timeout;
        EXPECT_GE(result.duration, 0.1) << timeout;
        EXPECT_LT(result.duration, 2.0) << timeout;
    }
}

TEST(BoundedProcessRunner, ChildIgnoringTerminateIsKilledAfterTheGrace)
{
    const double timeout = 0.3;
    const auto result = sh(QStringLiteral("trap '' TERM; sleep 30"), timeout);
    EXPECT_EQ(result.outcome, Outcome::TimedOut);
    EXPECT_EQ(result.terminationStatus, SIGKILL);
    // Killed about 0.4 s after the deadline; the bounds are generous on purpose.
    EXPECT_GE(result.duration, timeout + 0.35);
    EXPECT_LT(result.duration, timeout + 3.0);
}

TEST(BoundedProcessRunner, GrandchildHoldingTheOutputCannotKeepRunWaiting)
{
    // sh exits at once; the background sleep keeps standard output open.
    const auto result = sh(QStringLiteral("sleep 60 & echo $!"), 0.5);
    EXPECT_LT(result.duration, 2.0);
    EXPECT_EQ(result.outcome, Outcome::Succeeded);
    EXPECT_EQ(result.terminationStatus, 0);
    bool ok = false;
    const pid_t grandchild = pid_t(result.standardOutput.trimmed().toInt(&ok));
    ASSERT_TRUE(ok) << result.standardOutput.toStdString();
    // It was stopped with the child's process group, not left running.
    for (int i = 0; i < 100 && !processIsGone(grandchild); ++i)
        ::usleep(20'000);
    EXPECT_TRUE(processIsGone(grandchild));
}

TEST(BoundedProcessRunner, LeftoverOutsideTheGroupDelaysRunOnlyBriefly)
{
    // setsid takes the sleep out of the group, out of reach of the group's signals; the run
    // still returns soon after the deadline with what it read.
    const auto result = sh(QStringLiteral("setsid sleep 60 & echo $!"), 0.5);
    const pid_t leftover = pid_t(result.standardOutput.trimmed().toInt());
    if (leftover > 0)
        ::kill(leftover, SIGKILL);
    EXPECT_EQ(result.outcome, Outcome::Succeeded);
    EXPECT_GT(leftover, 0) << result.standardOutput.toStdString();
    EXPECT_GE(result.duration, 0.5);
    EXPECT_LT(result.duration, 3.0);
}

TEST(BoundedProcessRunner, TimedOutChildTakesItsGroupAlong)
{
    const auto result = sh(QStringLiteral("trap '' TERM; sleep 60 & echo $!; wait"), 0.3);
    EXPECT_EQ(result.outcome, Outcome::TimedOut);
    EXPECT_LT(result.duration, 3.0);
    const pid_t grandchild = pid_t(result.standardOutput.trimmed().toInt());
    ASSERT_GT(grandchild, 0);
    for (int i = 0; i < 100 && !processIsGone(grandchild); ++i)
        ::usleep(20'000);
    EXPECT_TRUE(processIsGone(grandchild));
}

TEST(BoundedProcessRunner, OutputCapKeepsThePrefixAndNeverBlocksTheChild)
{
    // An endless writer: exactly the cap is kept and the run ends at its deadline.
    const auto yes = BoundedProcessRunner::run(QStringLiteral("/usr/bin/yes"), {}, 0.5, 10);
    EXPECT_EQ(yes.outcome, Outcome::TimedOut);
    EXPECT_EQ(yes.standardOutput, QStringLiteral("y\ny\ny\ny\ny\n"));
    EXPECT_LT(yes.duration, 3.0);

    // 1 MB on each stream far beyond a 10-byte cap: the child finishes on its own.
    const auto big = sh(QStringLiteral("head -c 1000000 /dev/zero | tr '\\0' a; head -c 1000000 /dev/zero | tr '\\0' b >&2"),
                        20, 10);
    EXPECT_EQ(big.outcome, Outcome::Succeeded);
    EXPECT_EQ(big.standardOutput, QStringLiteral("aaaaaaaaaa"));
    EXPECT_EQ(big.standardError, QStringLiteral("bbbbbbbbbb"));

    for (std::int64_t limit : {0, -1}) {
        const auto none = sh(QStringLiteral("echo something; echo more >&2"), 5, limit);
        EXPECT_EQ(none.outcome, Outcome::Succeeded);
        EXPECT_TRUE(none.standardOutput.isEmpty());
        EXPECT_TRUE(none.standardError.isEmpty());
    }
}

TEST(BoundedProcessRunner, OutputIsDecodedWithoutLosingGoodText)
{
    // "中文" is six bytes; a 4-byte cap cuts the second character.
    EXPECT_EQ(sh(QStringLiteral("printf '\\344\\270\\255\\346\\226\\207'"), 5, 4).standardOutput, QStringLiteral("中"));
    // One stray byte in otherwise good output.
    EXPECT_EQ(sh(QStringLiteral("printf 'ok\\377ok'")).standardOutput, QStringLiteral("ok\uFFFDok"));

    struct Case {
        QByteArray bytes;
        bool truncated;
        QString expected;
    } cases[] = {
        {"plain", false, QStringLiteral("plain")},
        {"\xE4\xB8\xAD\xE6\x96", true, QStringLiteral("中")},
        {"\xE4\xB8\xAD\xE6", true, QStringLiteral("中")},
        {"a\xF0\x9F\x98", true, QStringLiteral("a")},
        {"a\xF0\x9F\x98\x80", true, QStringLiteral("a\U0001F600")},
        {"\xE4\xB8\xAD\xE6\x96", false, QStringLiteral("中\uFFFD\uFFFD")},
        {"a\x80", true, QStringLiteral("a\uFFFD")},
        {"", true, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BoundedProcessRunner::decodeOutput(c.bytes, c.truncated), c.expected) << c.bytes.toHex().toStdString();
}

TEST(BoundedProcessRunner, CancellationStopsTheChild)
{
    int calls = 0;
    const auto first = sh(QStringLiteral("sleep 30"), 60, 100, [&] { return ++calls >= 1; });
    EXPECT_EQ(first.outcome, Outcome::Cancelled);
    EXPECT_EQ(first.terminationStatus, SIGTERM);
    EXPECT_EQ(calls, 1);
    EXPECT_LT(first.duration, 2.0);

    // Cancelled after a few rounds, and a child deaf to SIGTERM is still killed.
    calls = 0;
    const auto later = sh(QStringLiteral("trap '' TERM; sleep 30"), 60, 100, [&] { return ++calls >= 5; });
    EXPECT_EQ(later.outcome, Outcome::Cancelled);
    EXPECT_EQ(later.terminationStatus, SIGKILL);
    EXPECT_LT(later.duration, 3.0);

    // Deadline and cancellation in the same round: cancellation wins. The check's clock
    // starts before the run's, so it is true no later than the deadline.
    const auto started = std::chrono::steady_clock::now();
    const auto both = sh(QStringLiteral("sleep 30"), 0.1, 100, [&] {
        return std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(100);
    });
    EXPECT_EQ(both.outcome, Outcome::Cancelled);
}

TEST(BoundedProcessRunner, EnvironmentIsLaidOverTheInheritedOne)
{
    const test::ScopedEnv marker("HL_RUNNER_MARKER", QByteArray("inherited"));
    const BoundedProcessRunner::Environment environment = {{QStringLiteral("PATH"), QStringLiteral("/custom/bin")},
                                                           {QStringLiteral("HL_RUNNER_ADDED"), QStringLiteral("yes")}};
    const auto with = BoundedProcessRunner::run(QStringLiteral("/usr/bin/env"), {}, 5, 1'000'000, environment);
    ASSERT_EQ(with.outcome, Outcome::Succeeded);
    const QStringList lines = with.standardOutput.split(u'\n');
    EXPECT_TRUE(lines.contains(QStringLiteral("PATH=/custom/bin")));
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^PATH="))).size(), 1);
    EXPECT_TRUE(lines.contains(QStringLiteral("HL_RUNNER_MARKER=inherited")));
    EXPECT_TRUE(lines.contains(QStringLiteral("HL_RUNNER_ADDED=yes")));

    const auto without = BoundedProcessRunner::run(QStringLiteral("/usr/bin/env"), {}, 5, 1'000'000);
    EXPECT_TRUE(without.standardOutput.split(u'\n').contains(QStringLiteral("PATH=") + qEnvironmentVariable("PATH")));
    EXPECT_TRUE(without.standardOutput.contains(QStringLiteral("HL_RUNNER_MARKER=inherited")));

    // A name with '=' would set some other variable: refused.
    const auto bad = BoundedProcessRunner::run(QStringLiteral("/usr/bin/env"), {}, 5, 100,
                                               BoundedProcessRunner::Environment{{QStringLiteral("A=B"), QStringLiteral("c")}});
    EXPECT_EQ(bad.outcome, Outcome::LaunchFailed);
}

TEST(BoundedProcessRunner, ChildRunsInItsOwnProcessGroupWithDefaultSignals)
{
    // Even when this program ignores SIGPIPE, the tool must not inherit that.
    struct sigaction previous {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    // Field 5 of /proc/<pid>/stat is the process group; the shell's own pid is $$.
    const auto result = sh(QStringLiteral("echo $$; cut -d' ' -f5 /proc/$$/stat; sed -n 's/^SigIgn:\\t//p' /proc/$$/status"));
    ::sigaction(SIGPIPE, &previous, nullptr);

    ASSERT_EQ(result.outcome, Outcome::Succeeded);
    const QStringList lines = result.standardOutput.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << result.standardOutput.toStdString();
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_NE(lines[0].toInt(), ::getpgrp());
    bool ok = false;
    const qulonglong ignored = lines[2].toULongLong(&ok, 16);
    ASSERT_TRUE(ok) << lines[2].toStdString();
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
}

TEST(BoundedProcessRunner, ConcurrentRunsKeepTheirOwnOutputAndTiming)
{
    // Features run tools from several background tasks at once: a quick run beside a slow
    // one gets its own output and is not held until the slow one ends.
    BoundedProcessResult quick;
    std::thread first([&quick] { quick = sh(QStringLiteral("sleep 0.3; echo done"), 10); });
    ::usleep(100'000);
    const auto slow = sh(QStringLiteral("sleep 2; echo slow"), 10);
    first.join();
    EXPECT_EQ(quick.outcome, Outcome::Succeeded);
    EXPECT_EQ(quick.standardOutput, QStringLiteral("done\n"));
    EXPECT_LT(quick.duration, 2.0);
    EXPECT_EQ(slow.outcome, Outcome::Succeeded);
    EXPECT_EQ(slow.standardOutput, QStringLiteral("slow\n"));
}

TEST(BoundedProcessRunner, ChildBeyondReachCannotHoldTheRunPastItsDeadline)
{
    // The administrator launcher turns the child into a root process that the user cannot
    // signal. Modelled here: an unprivileged runner starts a set-user-id program that makes
    // itself root and waits forever.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a set-user-id root program";
    const QString compiler = QStringLiteral("/usr/bin/cc");
    if (!QFile::exists(compiler))
        GTEST_SKIP() << "no C compiler to build the set-user-id program";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("beyond.c"));
    const QString program = dir.filePath(QStringLiteral("beyond"));
    const QString pidFile = dir.filePath(QStringLiteral("beyond.pid"));
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#include <stdio.h>\n#include <unistd.h>\n"
                "int main(int argc, char** argv) {\n"
                "  if (argc < 2 || setgid(0) != 0 || setuid(0) != 0) return 7;\n"
                "  FILE* f = fopen(argv[1], \"w\"); if (!f) return 8;\n"
                "  fprintf(f, \"%d\", (int)getpid()); fclose(f);\n"
                "  for (;;) pause();\n}\n");
    }
    const auto built = BoundedProcessRunner::run(compiler, {QStringLiteral("-o"), program, source}, 60, 100'000);
    ASSERT_EQ(built.outcome, Outcome::Succeeded) << built.standardError.toStdString();
    // Reachable by the unprivileged runner, yet writable by root alone: a program in a folder
    // others could write is never started.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chown(QFile::encodeName(program).constData(), 0, 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 04755), 0);

    const pid_t runner = ::fork();
    ASSERT_GE(runner, 0);
    if (runner == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(90);
        const auto result = BoundedProcessRunner::run(program, {pidFile}, 0.3, 1000);
        if (result.outcome != Outcome::TimedOut)
            ::_exit(2);
        ::_exit(result.duration < 3.0 ? 0 : 3);
    }
    // Up to 10 s for the run to come back; a hung run is stopped here and fails the test.
    int status = 0;
    bool finished = false;
    for (int i = 0; i < 200 && !finished; ++i) {
        finished = ::waitpid(runner, &status, WNOHANG) == runner;
        if (!finished)
            ::usleep(50'000);
    }
    if (!finished) {
        ::kill(runner, SIGKILL);
        ::waitpid(runner, &status, 0);
    }
    QFile pid(pidFile);
    if (pid.open(QIODevice::ReadOnly)) {
        const pid_t beyond = pid.readAll().toInt();
        if (beyond > 0)
            ::kill(beyond, SIGKILL);
    }
    ASSERT_TRUE(finished) << "the run waited for a child it could not stop";
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 90)
        GTEST_SKIP() << "could not drop to an unprivileged user";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
