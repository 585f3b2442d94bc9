#include "core/DiagnosticLog.h"

#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

using namespace hl;

namespace {

const QDateTime kFixedTime = QDateTime::fromString(QStringLiteral("2025-03-01T08:15:30Z"), Qt::ISODate);

struct LogFolder {
    QTemporaryDir dir;
    DiagnosticLogStore store{[this] { return dir.path() + QStringLiteral("/Logs/Harrowlight-Ostra"); },
                             [] { return kFixedTime; }, false};
    QString path(const QString& name) const { return store.directory() + u'/' + name; }
    // Reads a regular file only, never through a link: a pipe that a fault left at one of these
    // names would hold the test for ever waiting for a writer. Anything but a regular file fails
    // the test, saying what is there.
    QByteArray read(const QString& name) const
    {
        const QByteArray raw = QFile::encodeName(path(name));
        struct stat st {};
        if (::lstat(raw.constData(), &st) != 0)
            return "<missing>";
        // Opened without waiting and looked at again: what lies there now is what is read.
        const int fd = S_ISREG(st.st_mode) ? ::open(raw.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1;
        if (fd >= 0 && ::fstat(fd, &st) != 0)
            st.st_mode = 0;
        if (!S_ISREG(st.st_mode)) {
            if (fd >= 0)
                ::close(fd);
            ADD_FAILURE() << name.toStdString() << " is " << kindOf(st.st_mode) << ", not a regular file: not read";
            return "<not a regular file>";
        }
        QFile f;
        if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle)) {
            if (fd >= 0)
                ::close(fd);
            ADD_FAILURE() << name.toStdString() << " cannot be opened";
            return "<unreadable>";
        }
        return f.readAll();
    }
    static const char* kindOf(mode_t mode)
    {
        switch (mode & S_IFMT) {
        case S_IFREG: return "a regular file";
        case S_IFIFO: return "a pipe";
        case S_IFLNK: return "a symbolic link";
        case S_IFDIR: return "a folder";
        case S_IFSOCK: return "a socket";
        case S_IFCHR:
        case S_IFBLK: return "a device";
        default: return "something unknown";
        }
    }
    void write(const QString& name, const QByteArray& data) const
    {
        QDir().mkpath(store.directory());
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
};

// The fixed part of a line for an info event in category storage: 38 bytes before the event.
constexpr int kLinePrefixBytes = 38;

}  // namespace

TEST(DiagnosticLog, WritesOneLineWithSortedMetadata)
{
    LogFolder log;
    log.store.record(DiagnosticLevel::Info, DiagnosticCategory::Storage, QStringLiteral("activity_log_pruned"),
                     {{QStringLiteral("deleted_count"), QStringLiteral("4")}});
    log.store.record(DiagnosticLevel::Error, DiagnosticCategory::Lifecycle, QStringLiteral("ev"),
                     {{QStringLiteral("b"), QStringLiteral("2")}, {QStringLiteral("a"), QStringLiteral("1")}});
    log.store.record(DiagnosticLevel::Notice, DiagnosticCategory::Update, QStringLiteral("bare"));
    log.store.flush();
    EXPECT_EQ(log.read(QStringLiteral("diagnostics.log")),
              QByteArray("2025-03-01T08:15:30Z [INFO] [storage] activity_log_pruned deleted_count=4\n"
                         "2025-03-01T08:15:30Z [ERROR] [lifecycle] ev a=1 b=2\n"
                         "2025-03-01T08:15:30Z [NOTICE] [update] bare\n"));
}

TEST(DiagnosticLog, CategoryAndLevelNames)
{
    const char* expected[] = {"lifecycle", "navigation", "scan",    "cleanup", "uninstall", "privacy", "security",
                              "startup",   "permission", "network", "rules",   "update",    "storage"};
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(categoryName(DiagnosticCategory(i)), QLatin1String(expected[i]));
    EXPECT_EQ(levelLabel(DiagnosticLevel::Debug), QStringLiteral("DEBUG"));
    EXPECT_EQ(levelLabel(DiagnosticLevel::Notice), QStringLiteral("NOTICE"));
}

TEST(DiagnosticLog, RedactsSensitiveKeysButNotTheKeyItself)
{
    struct Case {
        const char* key;
        bool sensitive;
    } cases[] = {{"refresh_token", true}, {"API_KEY", true},     {"x_request_id", true}, {"Password", true},
                 {"webhook_url", true},   {"credentials", true}, {"client_secret", true}, {"path", false},
                 {"request", false},      {"tokenless", true},   {"apikey", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(DiagnosticLogStore::isSensitiveKey(QLatin1String(c.key)), c.sensitive) << c.key;
        const QString message = DiagnosticLogStore::composeMessage(QStringLiteral("e"), {{QLatin1String(c.key), QStringLiteral("v")}});
        EXPECT_EQ(message, QStringLiteral("e ") + QLatin1String(c.key) + (c.sensitive ? QStringLiteral("=<redacted>") : QStringLiteral("=v")));
    }
}

TEST(DiagnosticLog, SanitizesPathsUrlsAndLineBreaks)
{
    const QString home = QStringLiteral("/Users/alice");
    struct Case {
        const char* home;
        const char* input;
        const char* expected;
    } cases[] = {
        {"/Users/alice", "/Users/alice/Library/Caches", "~/Library/Caches"},
        {"/Users/alice", "/Users/alice", "~"},
        {"/Users/alice", "open /Users/alice failed", "open ~ failed"},
        {"/Users/alice", "/Users/bob/Desktop", "/Users/<user>/Desktop"},
        {"/Users/alice", "/Users/Shared/x", "/Users/<user>/x"},
        // A home that is a prefix of another user's name is not masked inside that name.
        {"/Users/al", "/Users/alice/x", "/Users/<user>/x"},
        {"/home/al", "/home/alice/x and /home/al/y", "/home/<user>/x and ~/y"},
        {"/home/al", "/home/al", "~"},
        {"/", "/etc/hosts", "/etc/hosts"},
        {"/Users/alice", "https://example.com/a?token=1&b=2", "https://example.com/a?<redacted>"},
        {"/Users/alice", "http://x/y?z", "http://x/y?<redacted>"},
        {"/Users/alice", "harrowlight://open?screen=log", "harrowlight://open?<redacted>"},
        {"/Users/alice", "harrowlight-xq://open?screen=log", "harrowlight-xq://open?<redacted>"},
        {"/Users/alice", "see https://example.com/a?b=1", "see https://example.com/a?b=1"},
        {"/Users/alice", "https://example.com/a", "https://example.com/a"},
        {"/Users/alice", "HTTPS://example.com/a?b", "HTTPS://example.com/a?b"},
        {"/Users/alice", "one\ntwo\rthree\r\n", "one two three  "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiagnosticLogStore::sanitize(QString::fromUtf8(c.input), QString::fromUtf8(c.home)),
                  QString::fromUtf8(c.expected))
            << c.input;
    (void)home;
}

TEST(DiagnosticLog, CutsTextsToFiveHundredCharactersWithoutSplittingOne)
{
    const QString exact(500, u'a');
    EXPECT_EQ(DiagnosticLogStore::sanitize(exact, QString()), exact);
    EXPECT_EQ(DiagnosticLogStore::sanitize(QString(501, u'b'), QString()), QString(500, u'b'));
    // An accent combined with the 500th letter stays with it; a character beyond is cut.
    const QString combined = QString(499, u'a') + QStringLiteral("e\u0301") + u'z';
    EXPECT_EQ(DiagnosticLogStore::sanitize(combined, QString()), QString(499, u'a') + QStringLiteral("e\u0301"));
    // Characters outside the basic plane count once, not as two halves.
    QString emoji;
    for (int i = 0; i < 501; ++i)
        emoji += QStringLiteral("\U0001F600");
    EXPECT_EQ(DiagnosticLogStore::sanitize(emoji, QString()).size(), 1000);
}

TEST(DiagnosticLog, RotatesOnlyWhenTheLineWouldPassTwoMebibytes)
{
    for (int extra : {0, 1}) {
        LogFolder log;
        const QByteArray filler(2'097'100, 'x');
        log.write(QStringLiteral("diagnostics.log"), filler);
        // 38 + 13 + 1 = 52 bytes brings the file to exactly 2 MiB; one more byte passes it.
        const QString event = QString(13 + extra, u'e');
        ASSERT_EQ(kLinePrefixBytes + event.size() + 1, 52 + extra);
        log.store.record(DiagnosticLevel::Info, DiagnosticCategory::Storage, event);
        log.store.flush();
        if (extra == 0) {
            EXPECT_EQ(QFileInfo(log.path(QStringLiteral("diagnostics.log"))).size(), 2'097'152);
            EXPECT_FALSE(QFile::exists(log.path(QStringLiteral("diagnostics.log.1"))));
        } else {
            EXPECT_EQ(log.read(QStringLiteral("diagnostics.log.1")), filler);
            EXPECT_EQ(QFileInfo(log.path(QStringLiteral("diagnostics.log"))).size(), 53);
        }
    }
}

TEST(DiagnosticLog, RotationShiftsOlderFilesAndDropsTheOldest)
{
    LogFolder log;
    log.write(QStringLiteral("diagnostics.log"), QByteArray(2'097'152, 'c'));
    log.write(QStringLiteral("diagnostics.log.1"), "one");
    log.write(QStringLiteral("diagnostics.log.2"), "two");
    log.store.record(DiagnosticLevel::Info, DiagnosticCategory::Storage, QStringLiteral("next"));
    log.store.flush();
    EXPECT_EQ(log.read(QStringLiteral("diagnostics.log.3")), QByteArray("two"));
    EXPECT_EQ(log.read(QStringLiteral("diagnostics.log.2")), QByteArray("one"));
    EXPECT_EQ(log.read(QStringLiteral("diagnostics.log.1")).size(), 2'097'152);
    EXPECT_TRUE(log.read(QStringLiteral("diagnostics.log")).endsWith(" next\n"));

    // A further rotation deletes the oldest kept file.
    log.write(QStringLiteral("diagnostics.log"), QByteArray(2'097'152, 'd'));
    log.store.record(DiagnosticLevel::Info, DiagnosticCategory::Storage, QStringLiteral("again"));
    log.store.flush();
    EXPECT_EQ(log.read(QStringLiteral("diagnostics.log.3")), QByteArray("one"));
    EXPECT_FALSE(QFile::exists(log.path(QStringLiteral("diagnostics.log.4"))));
}

TEST(DiagnosticLog, ExportsOldestFirstAndIncludesTheLastEvent)
{
    LogFolder log;
    QTemporaryDir out;
    const QString destination = out.path() + QStringLiteral("/export.log");

    ASSERT_TRUE(log.store.exportTo(destination));
    EXPECT_EQ(QFileInfo(destination).size(), 0);

    log.write(QStringLiteral("diagnostics.log.1"), "older\n");
    log.write(QStringLiteral("diagnostics.log"), "newer\n");
    log.store.record(DiagnosticLevel::Info, DiagnosticCategory::Lifecycle, QStringLiteral("just_before_export"));
    ASSERT_TRUE(log.store.exportTo(destination));  // no flush: the export waits for queued lines
    QFile f(destination);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(),
              QByteArray("older\nnewer\n2025-03-01T08:15:30Z [INFO] [lifecycle] just_before_export\n"));
}

// The chosen name is a link to a document: the export replaces the link and the document
// keeps its words. A log file that is a link (to a private key) or no file at all is left out
// of the export, which still carries the real ones.
TEST(DiagnosticLog, ExportNeitherWritesNorReadsThroughLinks)
{
    LogFolder log;
    QTemporaryDir out;
    const QString document = out.path() + QStringLiteral("/letter.odt");
    const QString key = out.path() + QStringLiteral("/id_ed25519");
    for (const auto& [path, words] : {std::pair{document, QByteArray("dear friend")}, std::pair{key, QByteArray("PRIVATE KEY")}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(words);
    }
    log.write(QStringLiteral("diagnostics.log.3"), "oldest\n");
    QDir().mkpath(log.store.directory());
    ASSERT_TRUE(QFile::link(key, log.path(QStringLiteral("diagnostics.log.2"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(log.path(QStringLiteral("diagnostics.log.1"))).constData(), 0600), 0);
    log.write(QStringLiteral("diagnostics.log"), "newest\n");
    const QString destination = out.path() + QStringLiteral("/export.log");
    ASSERT_TRUE(QFile::link(document, destination));

    QString error;
    ASSERT_TRUE(log.store.exportTo(destination, &error)) << error.toStdString();
    QFile letter(document);
    ASSERT_TRUE(letter.open(QIODevice::ReadOnly));
    EXPECT_EQ(letter.readAll(), QByteArray("dear friend"));
    EXPECT_FALSE(QFileInfo(destination).isSymLink());
    QFile exported(destination);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    EXPECT_EQ(exported.readAll(), QByteArray("oldest\nnewest\n"));
}

// A log file at one of the log's names that shares its inode with a document (a hard link made
// to it) would carry that document into the export; with a pipe beside it, the export neither
// waits for a writer nor carries anything but the user's own log files, each under its one name.
TEST(DiagnosticLog, ExportLeavesOutHardLinksToDocumentsAndPipes)
{
    LogFolder log;
    QTemporaryDir out;
    const QString older = out.path() + QStringLiteral("/older.txt");
    const QString current = out.path() + QStringLiteral("/current.txt");
    for (const auto& [path, words] : {std::pair{older, QByteArray("bank statement\n")}, std::pair{current, QByteArray("diary\n")}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(words);
    }
    log.write(QStringLiteral("diagnostics.log.3"), "oldest\n");
    const QByteArray pipe = QFile::encodeName(log.path(QStringLiteral("diagnostics.log.2")));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    ASSERT_EQ(::link(QFile::encodeName(older).constData(), QFile::encodeName(log.path(QStringLiteral("diagnostics.log.1"))).constData()), 0);
    log.write(QStringLiteral("diagnostics.log"), "newest\n");
    const QString destination = out.path() + QStringLiteral("/export.log");

    // The export runs beside the test, so that one stuck on the pipe is told, and then let go
    // by a writer that opens and closes the pipe.
    const auto exportNow = [&] {
        auto running = std::async(std::launch::async, [&] { return log.store.exportTo(destination); });
        if (running.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the export waits on the pipe";
            const int writer = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
        }
        EXPECT_TRUE(running.get());
        QFile exported(destination);
        return exported.open(QIODevice::ReadOnly) ? exported.readAll() : QByteArray("<no export>");
    };
    EXPECT_EQ(exportNow().toStdString(), "oldest\nnewest\n");

    // The current log's name made a second name of another document.
    ASSERT_TRUE(QFile::remove(log.path(QStringLiteral("diagnostics.log"))));
    ASSERT_EQ(::link(QFile::encodeName(current).constData(), QFile::encodeName(log.path(QStringLiteral("diagnostics.log"))).constData()), 0);
    EXPECT_EQ(exportNow().toStdString(), "oldest\n");
}

// The log tells what the user did and where their files lie: a new export is the user's alone
// (it was 0644, readable by others), and one written over an earlier export keeps its rights.
TEST(DiagnosticLog, ExportIsPrivateUnlessItReplacesAFile)
{
    const mode_t umaskBefore = ::umask(022);
    LogFolder log;
    log.write(QStringLiteral("diagnostics.log"), "line\n");
    QTemporaryDir out;
    const auto modeOf = [](const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(07777);
    };
    const QString fresh = out.path() + QStringLiteral("/export.log");
    ASSERT_TRUE(log.store.exportTo(fresh));
    EXPECT_EQ(modeOf(fresh), mode_t(0600));
    ASSERT_EQ(::chmod(QFile::encodeName(fresh).constData(), 0640), 0);
    ASSERT_TRUE(log.store.exportTo(fresh));
    EXPECT_EQ(modeOf(fresh), mode_t(0640));
    ::umask(umaskBefore);
}

// Whatever other than the user's own regular file lies at the log's name is moved aside to the
// first free "diagnostics.log.aside-N" (the first name here is taken and keeps its words) and a
// new log starts with the line. The line used to go through a link into the document it named
// (or create the file a dangling link named), into a document sharing the log's inode, into a
// pipe, or into another user's file, and a folder there lost every line.
TEST(DiagnosticLog, AnOddEntryAtTheLogsNameIsMovedAsideAndANewLogStarted)
{
    QTemporaryDir out;
    const QString document = out.path() + QStringLiteral("/letter.odt");
    const QString nowhere = out.path() + QStringLiteral("/nowhere.txt");
    struct Case {
        const char* name;
        std::function<void(const LogFolder&, const QString& path)> make;
        bool rootOnly = false;
    };
    const Case cases[] = {
        {"link to a document", [&](const LogFolder&, const QString& path) { ASSERT_TRUE(QFile::link(document, path)); }},
        // The document's own inode under the log's name: the line went into the letter.
        {"hard link to a document", [&](const LogFolder&, const QString& path) {
             ASSERT_EQ(::link(QFile::encodeName(document).constData(), QFile::encodeName(path).constData()), 0);
         }},
        {"link to nothing", [&](const LogFolder&, const QString& path) { ASSERT_TRUE(QFile::link(nowhere, path)); }},
        {"pipe", [](const LogFolder&, const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }},
        {"folder", [](const LogFolder&, const QString& path) { ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside"))); }},
        {"another user's file", [](const LogFolder& log, const QString& path) {
             log.write(QStringLiteral("diagnostics.log"), "theirs\n");
             ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rootOnly && ::geteuid() != 0)
            continue;  // needs root to give a file to another user
        {
            QFile f(document);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("dear friend");
        }
        LogFolder log;
        log.write(QStringLiteral("diagnostics.log.aside-1"), "moved before\n");
        const QString current = log.path(QStringLiteral("diagnostics.log"));
        c.make(log, current);
        struct stat before {};
        ASSERT_EQ(::lstat(QFile::encodeName(current).constData(), &before), 0);
        // A reader holds the pipe open, so a write into it would not wait but land there.
        const int reader = S_ISFIFO(before.st_mode) ? ::open(QFile::encodeName(current).constData(), O_RDONLY | O_NONBLOCK) : -1;

        log.store.record(DiagnosticLevel::Info, DiagnosticCategory::Storage, QStringLiteral("after"));
        log.store.flush();

        // Read only when it is a file: opening a pipe to read would wait for a writer.
        struct stat now {};
        const bool file = ::lstat(QFile::encodeName(current).constData(), &now) == 0 && S_ISREG(now.st_mode);
        EXPECT_TRUE(file);
        if (file) {
            EXPECT_EQ(now.st_uid, ::geteuid());
            EXPECT_TRUE(log.read(QStringLiteral("diagnostics.log")).endsWith(" [INFO] [storage] after\n"));
        }
        EXPECT_EQ(log.read(QStringLiteral("diagnostics.log.aside-1")), QByteArray("moved before\n"));
        struct stat aside {};
        EXPECT_EQ(::lstat(QFile::encodeName(log.path(QStringLiteral("diagnostics.log.aside-2"))).constData(), &aside), 0);
        EXPECT_EQ(aside.st_ino, before.st_ino);
        EXPECT_EQ(aside.st_mode & S_IFMT, before.st_mode & S_IFMT);
        QFile letter(document);
        ASSERT_TRUE(letter.open(QIODevice::ReadOnly));
        EXPECT_EQ(letter.readAll(), QByteArray("dear friend"));
        EXPECT_FALSE(QFileInfo::exists(nowhere));
        if (reader >= 0) {
            char byte = 0;
            EXPECT_LE(::read(reader, &byte, 1), 0);
            ::close(reader);
        }
        if (c.rootOnly) {
            EXPECT_EQ(log.read(QStringLiteral("diagnostics.log.aside-2")), QByteArray("theirs\n"));
        }
    }
}

// Rotation renames and removes the entries themselves: links at the kept names move as links
// and the documents they name keep their words.
TEST(DiagnosticLog, RotationMovesLinksAsTheyAreAndNeverFollowsThem)
{
    LogFolder log;
    QTemporaryDir out;
    const QString older = out.path() + QStringLiteral("/older.txt");
    const QString oldest = out.path() + QStringLiteral("/oldest.txt");
    for (const QString& path : {older, oldest}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("words");
    }
    log.write(QStringLiteral("diagnostics.log"), QByteArray(2'097'152, 'c'));
    ASSERT_TRUE(QFile::link(older, log.path(QStringLiteral("diagnostics.log.1"))));
    ASSERT_TRUE(QFile::link(oldest, log.path(QStringLiteral("diagnostics.log.3"))));
    log.store.record(DiagnosticLevel::Info, DiagnosticCategory::Storage, QStringLiteral("next"));
    log.store.flush();
    EXPECT_EQ(QFileInfo(log.path(QStringLiteral("diagnostics.log.2"))).symLinkTarget(), older);
    EXPECT_EQ(log.read(QStringLiteral("diagnostics.log.1")).size(), 2'097'152);
    EXPECT_TRUE(log.read(QStringLiteral("diagnostics.log")).endsWith(" next\n"));
    EXPECT_FALSE(QFileInfo::exists(log.path(QStringLiteral("diagnostics.log.3"))));
    for (const QString& path : {older, oldest}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("words"));
    }
}

// A log file at the right name that another user owns is not the user's log: left out.
TEST(DiagnosticLog, ExportLeavesOutLogFilesOfAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    LogFolder log;
    log.write(QStringLiteral("diagnostics.log.1"), "planted\n");
    ASSERT_EQ(::chown(QFile::encodeName(log.path(QStringLiteral("diagnostics.log.1"))).constData(), 65534, 65534), 0);
    log.write(QStringLiteral("diagnostics.log"), "mine\n");
    QTemporaryDir out;
    const QString destination = out.path() + QStringLiteral("/export.log");
    ASSERT_TRUE(log.store.exportTo(destination));
    QFile exported(destination);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    EXPECT_EQ(exported.readAll(), QByteArray("mine\n"));
}

TEST(DiagnosticLog, UnwritableFolderLosesLinesQuietlyAndExportFails)
{
    QTemporaryDir dir;
    const QString blocker = dir.path() + QStringLiteral("/file");
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    DiagnosticLogStore store([blocker] { return blocker + QStringLiteral("/Logs"); }, {}, false);
    store.record(DiagnosticLevel::Error, DiagnosticCategory::Storage, QStringLiteral("lost"));
    store.flush();
    QString error;
    EXPECT_FALSE(store.exportTo(dir.path() + QStringLiteral("/out.log"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(DiagnosticLog, HugeAndMalformedValuesEndUpAsOneShortValidLine)
{
    LogFolder log;
    const QString huge(10 * 1024 * 1024, u'v');
    const QString invalid = QString::fromUtf8(QByteArray("bad\xff\xfe" "bytes\xc3"));
    log.store.record(DiagnosticLevel::Info, DiagnosticCategory::Scan, QStringLiteral("big"),
                     {{QStringLiteral("huge"), huge}, {QStringLiteral("invalid"), invalid}});
    log.store.flush();
    const QByteArray line = log.read(QStringLiteral("diagnostics.log"));
    EXPECT_EQ(line.count('\n'), 1);
    EXPECT_LT(line.size(), 700);
    EXPECT_TRUE(QString::fromUtf8(line).toUtf8() == line) << "line must be valid UTF-8";
    EXPECT_TRUE(line.contains("huge=" + QByteArray(500, 'v') + " invalid=bad"));
}

TEST(DiagnosticLog, SharedStoreWritesIntoTheHomeLibrary)
{
    test::TestHome home;
    EXPECT_EQ(DiagnosticLog::store().directory(), home.path() + QStringLiteral("/Library/Logs/Harrowlight-Ostra"));
    DiagnosticLog::record(DiagnosticLevel::Info, DiagnosticCategory::Lifecycle, QStringLiteral("shared_store_probe"),
                          {{QStringLiteral("path"), home.path() + QStringLiteral("/x")}});
    DiagnosticLog::store().flush();
    QFile f(home.file(QStringLiteral("Library/Logs/Harrowlight-Ostra/diagnostics.log")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    static const QRegularExpression line(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ \\[INFO\\] \\[lifecycle\\] shared_store_probe path=~/x\\n$"));
    EXPECT_TRUE(line.match(text).hasMatch()) << text.toStdString();
}

TEST(DiagnosticLog, AChildForkedWhileOthersLogWritesItsOwnLinesAndNeverHangs)
{
    // Tests drop privileges in forked children. A fork that happens while the worker or another
    // thread holds the queue's lock must not leave the child waiting for it forever. The other
    // threads only wait for the queue (they take its lock and nothing else), so whatever the
    // child could still wait for is the queue's lock.
    LogFolder log;
    std::atomic<bool> stop = false;
    std::vector<std::thread> waiters;
    for (int t = 0; t < 3; ++t)
        waiters.emplace_back([&log, &stop] {
            while (!stop)
                log.store.flush();
        });
    int hung = 0;
    int unwritten = 0;
    for (int round = 0; round < 60 && !hung; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            log.store.record(DiagnosticLevel::Info, DiagnosticCategory::Storage,
                             QStringLiteral("child_line_%1").arg(round));
            log.store.flush();
            ::_exit(0);
        }
        int status = 0;
        pid_t done = 0;
        for (int wait = 0; wait < 500 && done == 0; ++wait) {  // up to 5 s
            done = ::waitpid(child, &status, WNOHANG);
            if (done == 0)
                ::usleep(10'000);
        }
        if (done == 0) {
            ++hung;
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        } else if (!log.read(QStringLiteral("diagnostics.log")).contains("child_line_" + QByteArray::number(round) + '\n')) {
            ++unwritten;
        }
    }
    stop = true;
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(hung, 0);
    EXPECT_EQ(unwritten, 0);
}
