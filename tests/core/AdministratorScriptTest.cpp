// Administrator script text, shell single quoting checked by a real shell, and the polkit
// runner with a fake launcher.
#include "core/AdministratorScript.h"
#include "core/ShellQuote.h"

#include "LogTail.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace hl;
using Outcome = BoundedProcessResult::Outcome;

namespace {

// Every expected script has the same frame: kPrefix, the command as a quoted AppleScript literal,
// an optional prompt clause, then kSuffix. The spaces at the inner edges of both constants count,
// since the comparison is exact.
const QString kPrefix = QStringLiteral("do shell script ");
const QString kSuffix = QStringLiteral(" with administrator privileges");

// Returns an empty path if the file can't be opened. The name may include a subfolder, as
// "open/pkexec" does, but that folder must already exist. The file is closed before anyone runs
// it, because Linux refuses to execute a file still open for writing. Only the owner gets any
// rights, so the file itself is never writable by others.
QString writeExecutable(const QTemporaryDir& dir, const QString& name, const QByteArray& body)
{
    const QString path = dir.path() + u'/' + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(body);
    f.close();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Words a file name can hold that would do harm if a script pasted them unquoted.
const QStringList kHostileWords = {
    QStringLiteral("a'b"),
    QStringLiteral("$(rm -rf ~)"),
    QStringLiteral("`id`"),
    QStringLiteral("name with  spaces"),
    QStringLiteral("*"),
    QStringLiteral("; echo injected"),
    QStringLiteral("'\\''"),
    QStringLiteral("-rf"),
    QStringLiteral("\"$HOME\"\\"),
    QStringLiteral("中文 名称.app"),
    QStringLiteral("tab\there"),
    QString(),
};

}  // namespace

TEST(AdministratorScript, BuildsTheSourceText)
{
    // Two layers of escaping meet here, C++ and AppleScript. Take the two-character command \" :
    // doubling the backslash and then escaping the quote gives \\\" inside the literal. In the
    // reverse order the result would be \\\\" whose bare quote ends the literal early. Prompts are
    // trimmed before use, and one made only of white space yields no prompt clause at all.
    const struct {
        QString command;
        QString prompt;
        QString expected;
    } cases[] = {
        {QStringLiteral("echo hi"), QString(), kPrefix + QStringLiteral("\"echo hi\"") + kSuffix},
        {QStringLiteral("rm \"a\\b\""), QStringLiteral("Remove"),
         kPrefix + QStringLiteral("\"rm \\\"a\\\\b\\\"\" with prompt \"Remove\"") + kSuffix},
        // A backslash before a quote: doubled first, so the quote's own escape stays intact.
        {QStringLiteral("\\\""), QString(), kPrefix + QStringLiteral("\"\\\\\\\"\"") + kSuffix},
        {QStringLiteral("x"), QStringLiteral(" \n\t \r\n"), kPrefix + QStringLiteral("\"x\"") + kSuffix},
        {QStringLiteral("x"), QStringLiteral("  需要管理员权限以移除项目\n"),
         kPrefix + QStringLiteral("\"x\" with prompt \"需要管理员权限以移除项目\"") + kSuffix},
        {QStringLiteral("x"), QStringLiteral(" say \"hi\" "), kPrefix + QStringLiteral("\"x\" with prompt \"say \\\"hi\\\"\"") + kSuffix},
        // Line breaks in the script stay as they are.
        {QStringLiteral("a\nb"), QString(), kPrefix + QStringLiteral("\"a\nb\"") + kSuffix},
        {QStringLiteral("launchctl bootout system '/Library/LaunchDaemons/it'\\''s.plist'"), QString(),
         kPrefix + QStringLiteral("\"launchctl bootout system '/Library/LaunchDaemons/it'\\\\''s.plist'\"") + kSuffix},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AdministratorScript::make(c.command, c.prompt), c.expected) << c.command.toStdString();
}

TEST(ShellQuote, QuotesEveryWordAndRefusesLineBreaksAndNul)
{
    // A single quote can't be escaped inside single quotes, so each one closes the string, adds \'
    // and reopens it: a'b becomes 'a'\''b'. The empty word must become '' or it would vanish from
    // the argument list. Line feed, carriage return and NUL have no accepted form and give
    // nullopt.
    const struct {
        QString word;
        std::optional<QString> expected;
    } cases[] = {
        {QStringLiteral("plain"), QStringLiteral("'plain'")},
        {QString(), QStringLiteral("''")},
        {QStringLiteral("a'b"), QStringLiteral("'a'\\''b'")},
        {QStringLiteral("$(rm -rf ~)"), QStringLiteral("'$(rm -rf ~)'")},
        {QStringLiteral("name with spaces"), QStringLiteral("'name with spaces'")},
        {QStringLiteral("''"), QStringLiteral("''\\'''\\'''")},
        {QStringLiteral("a\nb"), std::nullopt},
        {QStringLiteral("a\rb"), std::nullopt},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShellQuote::quote(c.word), c.expected) << c.word.toStdString();

    // Plain words are quoted too, so no decision about which characters need quoting can go wrong.
    EXPECT_EQ(ShellQuote::join({QStringLiteral("rm"), QStringLiteral("-f"), QStringLiteral("a b")}),
              QStringLiteral("'rm' '-f' 'a b'"));
    // One refused word voids the whole join; a command with that argument silently dropped would
    // mean something else.
    EXPECT_FALSE(ShellQuote::join({QStringLiteral("ok"), QStringLiteral("bad\nword")}).has_value());
}

TEST(ShellQuote, RealShellReadsEachQuotedWordBackExactly)
{
    for (const QString& word : kHostileWords) {
        const auto quoted = ShellQuote::quote(word);
        ASSERT_TRUE(quoted.has_value()) << word.toStdString();
        // The brackets make the edges of the word visible: an empty word must print [] and a word
        // split in two would print a second pair, because printf repeats its format for extra
        // arguments.
        const auto result = BoundedProcessRunner::run(
            QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf '[%s]' ") + *quoted}, 5, 10'000);
        ASSERT_EQ(result.outcome, Outcome::Succeeded) << word.toStdString();
        EXPECT_EQ(result.standardOutput, u'[' + word + u']') << word.toStdString();
    }
}

TEST(AdministratorScript, RunPassesTheScriptAsOneArgumentOfTheShell)
{
    QTemporaryDir dir;
    // This launcher executes nothing. It prints each argument it received in its own brackets,
    // which exposes the exact argument boundaries.
    const QString echoArgs = writeExecutable(dir, QStringLiteral("fake-pkexec"), "#!/bin/sh\nprintf '[%s]' \"$@\"\n");
    const QString command = QStringLiteral("echo \"a b\"; touch 'x y'");
    const auto result = AdministratorScript::run(command, QStringLiteral("prompt"), {},
                                                 {echoArgs, QStringLiteral("/bin/sh")});
    ASSERT_EQ(result.outcome, Outcome::Succeeded);
    // Exactly three arguments arrive: the shell, -c and the command, with its quotes and semicolon
    // untouched. The prompt isn't among them.
    EXPECT_EQ(result.standardOutput, QStringLiteral("[/bin/sh][-c][") + command + u']');
}

TEST(AdministratorScript, HostileNamesStayNamesWhenTheScriptRuns)
{
    QTemporaryDir dir;
    // Replacing itself with its arguments lets this launcher run the real shell on the script,
    // without any change of user.
    const QString launcher = writeExecutable(dir, QStringLiteral("fake-pkexec"), "#!/bin/sh\nexec \"$@\"\n");
    const QString target = dir.path() + QStringLiteral("/files");
    ASSERT_TRUE(QDir().mkpath(target));

    QStringList pieces;
    for (const QString& word : kHostileWords) {
        // The same filter guards the checking loop below. Keep the two alike, or that loop will
        // look for files nobody created.
        if (word.isEmpty() || word == QLatin1String("-rf") || word.contains(u'/'))
            continue;
        // Dereferencing is valid only while the words hold no line break or NUL, for which quote
        // returns nullopt.
        pieces << QStringLiteral("touch ") + *ShellQuote::quote(target + u'/' + word);
    }
    // Joined by semicolons, this last command runs even if a touch fails, and its status becomes
    // that of the script. Success here therefore doesn't prove the files exist; the loop at the
    // end does.
    pieces << QStringLiteral("echo HARROWLIGHT_OK_0");
    const auto result = AdministratorScript::run(pieces.join(QStringLiteral("; ")), QString(), {},
                                                 {launcher, QStringLiteral("/bin/sh")});
    ASSERT_EQ(result.outcome, Outcome::Succeeded) << result.standardError.toStdString();
    EXPECT_EQ(result.standardOutput, QStringLiteral("HARROWLIGHT_OK_0\n"));
    EXPECT_FALSE(result.standardOutput.contains(QStringLiteral("injected")));
    for (const QString& word : kHostileWords) {
        if (word.isEmpty() || word == QLatin1String("-rf") || word.contains(u'/'))
            continue;
        EXPECT_TRUE(QFileInfo::exists(target + u'/' + word)) << word.toStdString();
    }
}

TEST(AdministratorScript, MissingLauncherIsALaunchFailure)
{
    QTemporaryDir dir;
    const auto result = AdministratorScript::run(QStringLiteral("true"), QString(), {},
                                                 {dir.path() + QStringLiteral("/no-pkexec"), QStringLiteral("/bin/sh")});
    EXPECT_EQ(result.outcome, Outcome::LaunchFailed);
    // No process ever started, so there is no exit status to report.
    EXPECT_FALSE(result.terminationStatus.has_value());
}

TEST(AdministratorScript, ArgvFormKeepsDataOutOfTheScriptText)
{
    // The script takes the folder from $1 and shifts it away, so "for name do" walks the remaining
    // arguments. The counter advances even when a file can't be created, which would leave a gap
    // in the numbered markers. The final printf shows what arrived as $0.
    QTemporaryDir dir;
    const QString target = dir.path() + QStringLiteral("/files");
    ASSERT_TRUE(QDir().mkpath(target));
    // A fixed script that only ever reads its data as "$1"…: each word becomes one file name.
    const QString script = QStringLiteral("dir=$1; shift; i=0; for name do : > \"$dir/$name\" && echo \"HARROWLIGHT_OK_$i\"; "
                                          "i=$((i+1)); done; printf '[%s]' \"$0\"");
    QStringList words;
    for (const QString& word : kHostileWords) {
        if (!word.isEmpty() && !word.contains(u'/'))
            words << word;
    }
    // Words travel as arguments here, so a line break is allowed although ShellQuote refuses it.
    // The second word would close a quote and run its own touch if it were pasted into script
    // text.
    words << QStringLiteral("line\nbreak") << QStringLiteral("x'; touch pwned; '");
    // env simply runs the command it is given, so it can stand in for the launcher.
    const auto result = AdministratorScript::run(script, QStringLiteral("harrowlight-startup"), QStringList{target} + words,
                                                 QStringLiteral("prompt"), {},
                                                 {QStringLiteral("/usr/bin/env"), QStringLiteral("/bin/sh")});
    ASSERT_EQ(result.outcome, Outcome::Succeeded) << result.standardError.toStdString();
    QStringList markers;
    for (int i = 0; i < words.size(); ++i)
        markers << QStringLiteral("HARROWLIGHT_OK_%1").arg(i);
    // join puts line feeds only between markers; the one ending the last echo is written in front
    // of the bracket.
    EXPECT_EQ(result.standardOutput, markers.join(u'\n') + QStringLiteral("\n[harrowlight-startup]"));
    for (const QString& word : words)
        EXPECT_TRUE(QFileInfo::exists(target + u'/' + word)) << word.toStdString();
    // An equal count rules out extra files as well as two words ending up in one.
    EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden).size(), words.size());
    // The injected touch has a relative path, so its file would land in the working directory, not
    // in target.
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + QStringLiteral("/pwned")));
}

TEST(AdministratorScript, ArgvFormReportsARefusedLauncherAndNeverPassesAWordWithNul)
{
    QTemporaryDir dir;
    const QString marker = dir.path() + QStringLiteral("/ran");
    // pkexec's answer when the user dismisses its dialog: 126, nothing printed.
    const QString refusing = writeExecutable(dir, QStringLiteral("fake-pkexec"), "#!/bin/sh\nexit 126\n");
    // The launcher did start, so this is Failed with its status, unlike the LaunchFailed of a
    // missing launcher. It exits without running its arguments, so the marker must not appear.
    const auto refused = AdministratorScript::run(QStringLiteral(": > \"$1\"; echo HARROWLIGHT_OK_0"), QStringLiteral("n"),
                                                  {marker}, QString(), {}, {refusing, QStringLiteral("/bin/sh")});
    EXPECT_EQ(refused.outcome, Outcome::Failed);
    EXPECT_EQ(refused.terminationStatus, 126);
    EXPECT_EQ(refused.standardOutput, QString());
    EXPECT_FALSE(QFileInfo::exists(marker));

    // C argument strings end at the first NUL. If this word were passed on, the script would see
    // just the marker path and create that very file, which is why its absence is checked.
    const auto withNul = AdministratorScript::run(QStringLiteral(": > \"$1\""), QStringLiteral("n"),
                                                  {marker + QChar(0) + QStringLiteral("tail")}, QString(), {},
                                                  {QStringLiteral("/usr/bin/env"), QStringLiteral("/bin/sh")});
    EXPECT_EQ(withNul.outcome, Outcome::LaunchFailed);
    EXPECT_FALSE(QFileInfo::exists(marker));

    const auto missing = AdministratorScript::run(QStringLiteral("true"), QStringLiteral("n"), {}, QString(), {},
                                                  {dir.path() + QStringLiteral("/no-pkexec"), QStringLiteral("/bin/sh")});
    EXPECT_EQ(missing.outcome, Outcome::LaunchFailed);
}

// The launcher (pkexec) runs the script as root: when it is missing, or lies where another user
// could have put it, nothing runs, the run is a launch failure as a refused authorization is, and
// the log names the launcher and why.
TEST(AdministratorScript, AMissingOrUntrustedLauncherRunsNothingAndIsLogged)
{
    QTemporaryDir dir;
    const QString marker = dir.path() + QStringLiteral("/ran");
    // Being run at all leaves a trace in the marker file, before the spy hands over to its
    // arguments.
    const QByteArray spy = "#!/bin/sh\necho ran > '" + marker.toUtf8() + "'\nexec \"$@\"\n";
    const QString open = dir.path() + QStringLiteral("/open");
    ASSERT_TRUE(QDir().mkpath(open));
    const QString placed = writeExecutable(dir, QStringLiteral("open/pkexec"), spy);
    // mkpath is subject to the umask, so the mode is set explicitly. The executable inside stays
    // writable by its owner alone, which leaves the folder as the sole reason for refusal.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    // culprit is the path the log must name. In the last case the launcher is acceptable and the
    // shell is at fault, so both halves of Launcher are covered.
    const struct {
        const char* name;
        AdministratorScript::Launcher launcher;
        QString culprit;
        const char* reason;
    } cases[] = {
        {"launcher missing", {dir.path() + QStringLiteral("/no-pkexec"), QStringLiteral("/bin/sh")},
         dir.path() + QStringLiteral("/no-pkexec"), "No such file or directory"},
        {"launcher in a folder anybody can write", {placed, QStringLiteral("/bin/sh")}, placed, "writable by others"},
        {"shell in a folder anybody can write", {QStringLiteral("/usr/bin/env"), placed}, placed, "writable by others"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, so that entries from earlier cases don't enter the count.
        const qint64 start = test::logSize();
        const auto plain = AdministratorScript::run(QStringLiteral("echo HARROWLIGHT_OK_0"), QString(), {}, c.launcher);
        const auto withData = AdministratorScript::run(QStringLiteral("echo \"HARROWLIGHT_OK_$1\""), QStringLiteral("n"),
                                                       {QStringLiteral("0")}, QString(), {}, c.launcher);
        for (const BoundedProcessResult& result : {plain, withData}) {
            EXPECT_EQ(result.outcome, Outcome::LaunchFailed);
            EXPECT_EQ(result.standardOutput, QString());
        }
        // All cases share this marker and nothing removes it, so one unwanted run would also fail
        // the cases after it.
        EXPECT_FALSE(QFileInfo::exists(marker));
        const QString log = test::logSince(start);
        // Two runs, one for each overload, must give two entries: a silent refusal or a doubled
        // entry both fail.
        EXPECT_EQ(log.count(QStringLiteral("[ERROR] [security] administrator_launcher_unavailable path=") + c.culprit), 2)
            << log.toStdString();
        EXPECT_TRUE(log.contains(QLatin1String(c.reason))) << log.toStdString();
    }
}
