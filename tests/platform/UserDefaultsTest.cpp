/*
 * Runs the property-list settings store against real files in temporary folders. Several tests
 * write through one instance and open another on the same path, so a value has to survive the XML
 * on disk instead of being answered from memory. Others plant a file first (damaged, with known
 * reals, or left by a killed write), then open the store and check both its answers and what the
 * folder holds. The killed write comes from a forked child that is stopped before its rename.
 */
#include "platform/UserDefaults.h"

#include "core/DiagnosticLog.h"
#include "core/PropertyList.h"
#include "core/UserPaths.h"
#include "CommaDecimalLocale.h"
#include "TestHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using hl::platform::UserDefaults;

TEST(UserDefaults, KeepsTypesAcrossARestart)
{
    QTemporaryDir dir;
    // Nothing here creates the Preferences folder, so the first setValue has to.
    const QString path = dir.path() + QStringLiteral("/Preferences/app.plist");
    // UTC and whole seconds, as a property list's XML date stores them, so the comparison after
    // reloading can be exact.
    const QDateTime when(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    {
        UserDefaults d(path);
        d.setValue(QStringLiteral("menuBarIcon"), true);
        d.setValue(QStringLiteral("count"), qlonglong(7));
        d.setValue(QStringLiteral("ratio"), 0.25);
        d.setValue(QStringLiteral("appLanguage"), QStringLiteral("en"));
        d.setValue(QStringLiteral("ruleUpdateStatus.v1"), QByteArray("{\"a\":1}"));
        d.setValue(QStringLiteral("when"), when);
        d.setValue(QStringLiteral("list"), QVariantList{QStringLiteral("a"), qlonglong(2)});
    }
    UserDefaults d(path);
    EXPECT_EQ(d.value(QStringLiteral("menuBarIcon")).typeId(), QMetaType::Bool);
    EXPECT_TRUE(d.boolValue(QStringLiteral("menuBarIcon")));
    EXPECT_EQ(d.integerValue(QStringLiteral("count")), 7);
    EXPECT_DOUBLE_EQ(d.doubleValue(QStringLiteral("ratio")), 0.25);
    EXPECT_EQ(d.stringValue(QStringLiteral("appLanguage")), QStringLiteral("en"));
    EXPECT_EQ(d.dataValue(QStringLiteral("ruleUpdateStatus.v1")), QByteArray("{\"a\":1}"));
    EXPECT_EQ(d.value(QStringLiteral("when")).toDateTime(), when);
    EXPECT_EQ(d.value(QStringLiteral("list")).toList().size(), 2);
    // A value of another type is not coerced.
    EXPECT_FALSE(d.boolValue(QStringLiteral("appLanguage"), false));
    // QVariant would turn true into the string "true"; getting the fallback shows that the getter
    // checks the stored type.
    EXPECT_EQ(d.stringValue(QStringLiteral("menuBarIcon"), QStringLiteral("fallback")), QStringLiteral("fallback"));
    EXPECT_FALSE(d.contains(QStringLiteral("absent")));
    EXPECT_FALSE(d.value(QStringLiteral("absent")).isValid());
}

// The program runs with the user's locale (Qt sets it at start). Where its numbers put a comma
// before the decimals, the settings file still holds reals as every reader takes them: one
// written in another locale reads back whole, and one set here is written with a point.
TEST(UserDefaults, RealsKeepTheirFractionsInACommaDecimalLocale)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/Preferences/app.plist");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                   "<plist version=\"1.0\"><dict>\n"
                   "<key>ruleUpdateAutomaticLastAttempt.v1</key><real>1767225600.75</real>\n"
                   "<key>ratio</key><real>0.25</real>\n"
                   "<key>count</key><integer>7</integer>\n"
                   "</dict></plist>\n");
    }
    // Set after the file is written and kept in scope to the end, so both the parsing and the
    // writing below run under it.
    hl::test::CommaDecimalLocale german;
    if (!german.active())
        GTEST_SKIP() << german.whyNot().toStdString();
    {
        UserDefaults d(path);
        // Exact comparison works because .75, .25 and .125 are sums of powers of two. A parser
        // that stopped at the point would return 1767225600 here.
        EXPECT_EQ(d.doubleValue(QStringLiteral("ruleUpdateAutomaticLastAttempt.v1")), 1767225600.75);
        EXPECT_EQ(d.doubleValue(QStringLiteral("ratio")), 0.25);
        EXPECT_EQ(d.integerValue(QStringLiteral("count")), 7);
        d.setValue(QStringLiteral("written"), -3.125);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("<real>-3.125</real>")) << text.toStdString();
    // No key or value stored here has a comma of its own, so one in the file would have to come
    // from a formatted number.
    EXPECT_FALSE(text.contains(',')) << text.toStdString();
    const UserDefaults again(path);
    EXPECT_EQ(again.doubleValue(QStringLiteral("written")), -3.125);
    EXPECT_EQ(again.doubleValue(QStringLiteral("ruleUpdateAutomaticLastAttempt.v1")), 1767225600.75);
}

TEST(UserDefaults, SignalsEachChangeAndRemoval)
{
    QTemporaryDir dir;
    UserDefaults d(dir.path() + QStringLiteral("/p.plist"));
    QSignalSpy spy(&d, &UserDefaults::changed);
    d.setValue(QStringLiteral("a"), true);
    d.remove(QStringLiteral("a"));
    d.remove(QStringLiteral("a"));  // nothing to remove: no signal
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("a"));
    UserDefaults again(d.filePath());
    EXPECT_FALSE(again.contains(QStringLiteral("a")));
}

TEST(UserDefaults, SetsACorruptFileAsideAndStartsFromDefaults)
{
    hl::test::TestHome home;
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/p.plist");
    // Three ways to be unreadable: XML cut short, binary bytes, and a valid list whose root is an
    // array instead of a dictionary. The explicit length 9 is needed because the binary sample
    // starts with a null byte, at which a C string would end.
    for (const QByteArray& junk : {QByteArray("<plist><dict><key>x</key>"), QByteArray("\x00\x01garbage", 9),
                                   hl::PropertyList::toXml(QVariantList{qlonglong(1)})}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(junk);
        f.close();
        UserDefaults d(path);
        EXPECT_FALSE(d.contains(QStringLiteral("x")));
        // Opening alone moves the file away; it does not wait for the first write.
        EXPECT_FALSE(QFile::exists(path));
        d.setValue(QStringLiteral("x"), true);
        EXPECT_TRUE(UserDefaults(path).boolValue(QStringLiteral("x")));
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("p.plist.corrupt-*")});
        // These are deleted before the next round, so a file set aside earlier cannot satisfy this
        // check.
        ASSERT_FALSE(aside.isEmpty());
        for (const QString& name : aside)
            QFile::remove(dir.path() + u'/' + name);
        QFile::remove(path);
    }
    // Entries are written by the logger's thread, so they must be flushed before the file is read.
    hl::DiagnosticLog::store().flush();
    QFile log(home.file(QStringLiteral("Library/Logs/Harrowlight-Ostra/diagnostics.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // One line for each damaged sample; reopening the rewritten file adds none.
    EXPECT_EQ(log.readAll().count("[ERROR] [storage] user_defaults_unreadable"), 3);
}

TEST(UserDefaults, StandardFileLivesInThePreferencesFolder)
{
    EXPECT_EQ(UserDefaults::standardFilePath(),
              hl::UserPaths::home() + QStringLiteral("/Library/Preferences/app.qtz.Harrowlight.plist"));
}

namespace {
// What a write killed between its temporary copy and the rename leaves behind, made the way it
// happens: a child keeps writing settings; it is stopped at random moments until a stop finds
// such a copy, and then killed. Empty when no stop found one.
QString leftoverOfAKilledWrite(const QString& path)
{
    const QDir folder(QFileInfo(path).absolutePath());
    // The settings file must exist by now, or it would itself be taken for a leftover. On a second
    // call the list also holds the first leftover, so another one is found.
    const QStringList before = folder.entryList(QDir::Files | QDir::Hidden);
    hl::DiagnosticLog::store().flush();  // the logger's thread must be idle when the process forks
    const pid_t child = ::fork();
    if (child == 0) {
        // The child stays in this loop until it is killed, so it never returns into the test.
        UserDefaults defaults(path);
        for (qlonglong n = 0;; ++n)
            defaults.setValue(QStringLiteral("n"), n);
    }
    QString found;
    // The pauses follow a fixed sequence from 0 to 1499 microseconds: 0, 419, 838, 1257, 176 and
    // so on, so the stops fall at varying points of a write.
    for (int attempt = 0; attempt < 20000 && found.isEmpty(); ++attempt) {
        ::usleep(useconds_t((attempt * 7919) % 1500));
        ::kill(child, SIGSTOP);
        // kill only sends the signal. Waiting with WUNTRACED returns once the child has really
        // stopped, so it cannot change the folder while that is listed.
        int status = 0;
        ::waitpid(child, &status, WUNTRACED);
        QStringList after = folder.entryList(QDir::Files | QDir::Hidden);
        for (const QString& name : before)
            after.removeAll(name);
        // With a copy found, the child is not continued: SIGKILL also ends a stopped process, so
        // the rename never happens.
        if (!after.isEmpty()) {
            std::printf("a kill left %s behind after %d stops\n", qPrintable(after.first()), attempt + 1);
            found = folder.filePath(after.first());
        } else {
            ::kill(child, SIGCONT);
        }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return found;
}

// Moves the modification time into the past. A failed ASSERT leaves just this function; the
// calling test runs on.
void age(const QString& path, int seconds)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-seconds), QFileDevice::FileModificationTime));
}
}  // namespace

// Writes killed half-way leave temporary copies beside the file; opening the store removes
// those nobody wrote to for a while, and nothing else.
TEST(UserDefaults, OpeningRemovesCopiesOfWritesThatNeverFinished)
{
    hl::test::TestHome home;
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/app.qtz.Harrowlight.plist");
    UserDefaults(path).setValue(QStringLiteral("kept"), true);

    const QString stale = leftoverOfAKilledWrite(path);
    ASSERT_FALSE(stale.isEmpty()) << "no kill landed between a write's copy and its rename";
    ASSERT_TRUE(stale.startsWith(path + u'.'));
    const QString fresh = leftoverOfAKilledWrite(path);  // as a write still going on would look
    ASSERT_FALSE(fresh.isEmpty());
    age(stale, 2 * UserDefaults::staleCopySeconds);
    QStringList others;
    // All are aged past the limit as well, so it is their names that must spare them.
    for (const char* name : {".corrupt-20260102030405", ".bak", ".tmp001", ".ab-cd!"}) {
        others << path + QLatin1String(name);
        QFile f(others.last());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        age(others.last(), 2 * UserDefaults::staleCopySeconds);
    }
    const QString otherFile = dir.path() + QStringLiteral("/other.plist.Ab12Cd");
    QFile(otherFile).open(QIODevice::WriteOnly);
    age(otherFile, 2 * UserDefaults::staleCopySeconds);

    UserDefaults d(path);
    EXPECT_TRUE(d.boolValue(QStringLiteral("kept")));
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(fresh));
    for (const QString& other : others)
        EXPECT_TRUE(QFileInfo::exists(other)) << other.toStdString();
    EXPECT_TRUE(QFileInfo::exists(otherFile));
    EXPECT_TRUE(QFileInfo::exists(path));
}
