#include "helper/OtherUserHomes.h"

#include "HelperTestSupport.h"

#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

#include <fcntl.h>
#include <sys/resource.h>

namespace Homes = hl::helper::OtherUserHomes;
using namespace hl::test::helper;

namespace {

QByteArray enc(const QString& s) { return QFile::encodeName(s); }

void own(const QString& path, uid_t uid)
{
    ASSERT_EQ(::lchown(enc(path).constData(), uid, uid), 0) << path.toStdString();
}

// What find answers for the same homes: every regular file on the home's own file system,
// each (device, inode) once over all homes, in 512-byte blocks.
std::int64_t findBytes(const QStringList& homes)
{
    QSet<QString> seen;
    std::int64_t bytes = 0;
    for (const QString& home : homes) {
        QProcess find;
        find.start(QStringLiteral("find"), {home, QStringLiteral("-xdev"), QStringLiteral("-type"), QStringLiteral("f"),
                                            QStringLiteral("-printf"), QStringLiteral("%D %i %b\\n")});
        EXPECT_TRUE(find.waitForFinished(30000));
        for (const QByteArray& line : find.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() != 3)
                continue;
            if (seen.contains(QString::fromLatin1(fields[0] + ' ' + fields[1])))
                continue;
            seen.insert(QString::fromLatin1(fields[0] + ' ' + fields[1]));
            bytes += fields[2].toLongLong() * 512;
        }
    }
    return bytes;
}

}  // namespace

TEST(OtherUserHomes, CandidatesArePeoplesRealFoldersButTheCaller)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to own folders as other users";
    QTemporaryDir dir;
    const QString users = dir.path();
    const struct {
        const char* name;
        uid_t owner;
        bool folder;
    } entries[] = {
        {"zoe", 1001, true},   {"amy", 1000, true},  {"caller", 1002, true}, {"daemon", 999, true},
        {"Shared", 0, true},   {"nobody", 65534, true}, {".hidden", 1003, true}, {"note.txt", 1004, false},
        {"big-id", 70000, true},
    };
    for (const auto& e : entries) {
        const QString path = users + u'/' + QLatin1String(e.name);
        if (e.folder)
            ASSERT_TRUE(makeFolder(path));
        else
            ASSERT_TRUE(writeFile(path, "x"));
        own(path, e.owner);
    }
    // A link to a person's folder is not a home of its own.
    ASSERT_EQ(::symlink(enc(users + QStringLiteral("/amy")).constData(), enc(users + QStringLiteral("/linked")).constData()), 0);
    own(users + QStringLiteral("/linked"), 1005);

    EXPECT_EQ(Homes::candidates(users, 1002),
              (QStringList{users + QStringLiteral("/amy"), users + QStringLiteral("/big-id"), users + QStringLiteral("/zoe")}));
    EXPECT_EQ(Homes::candidates(users + u'/', 1002).size(), 3);
    EXPECT_TRUE(Homes::candidates(users + QStringLiteral("/missing"), 1002).isEmpty());
}

// The total is what find counts over the same homes: a file hard-linked into two homes once,
// links and other file systems' files not at all.
TEST(OtherUserHomes, MeasuresLikeFindAndCountsSharedLinksOnce)
{
    QTemporaryDir dir;
    const QString a = dir.path() + QStringLiteral("/a"), b = dir.path() + QStringLiteral("/b");
    ASSERT_TRUE(makeFolder(a) && makeFolder(b) && makeFolder(a + QStringLiteral("/deep")) && makeFolder(b + QStringLiteral("/.cache")));
    ASSERT_TRUE(writeFile(a + QStringLiteral("/one"), QByteArray(10000, 'a')));
    ASSERT_TRUE(writeFile(a + QStringLiteral("/deep/two"), QByteArray(70000, 'b')));
    ASSERT_TRUE(writeFile(b + QStringLiteral("/.cache/three"), QByteArray(5000, 'c')));
    ASSERT_TRUE(writeFile(b + QStringLiteral("/empty"), {}));
    ASSERT_EQ(::link(enc(a + QStringLiteral("/deep/two")).constData(), enc(b + QStringLiteral("/shared")).constData()), 0);
    ASSERT_EQ(::symlink(enc(a + QStringLiteral("/one")).constData(), enc(b + QStringLiteral("/to-one")).constData()), 0);
    ASSERT_EQ(::symlink(enc(a).constData(), enc(b + QStringLiteral("/to-a")).constData()), 0);

    const QStringList homes{a, b};
    const Homes::Measurement m = Homes::allocatedBytes(homes);
    EXPECT_EQ(m.unreadable, 0);
    EXPECT_GT(m.bytes, 0);
    EXPECT_EQ(m.bytes, findBytes(homes));
    // The shared file is found from either side but weighs once.
    EXPECT_EQ(Homes::allocatedBytes({a}).bytes + Homes::allocatedBytes({b}).bytes - m.bytes,
              Homes::allocatedBytes({a + QStringLiteral("/deep")}).bytes);

    // A home that cannot be opened counts as unreadable once, and is still no error for the rest.
    const Homes::Measurement withMissing = Homes::allocatedBytes({dir.path() + QStringLiteral("/gone"), a, b});
    EXPECT_EQ(withMissing.bytes, m.bytes);
    EXPECT_EQ(withMissing.unreadable, 1);
}

TEST(OtherUserHomes, UnreadableFoldersAreCountedForAPerson)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to another user";
    QTemporaryDir dir;
    ::chmod(enc(dir.path()).constData(), 0755);
    const QString home = dir.path() + QStringLiteral("/h");
    ASSERT_TRUE(makeFolder(home) && makeFolder(home + QStringLiteral("/locked")) && makeFolder(home + QStringLiteral("/open")));
    ASSERT_TRUE(writeFile(home + QStringLiteral("/locked/secret"), QByteArray(50000, 's')));
    ASSERT_TRUE(writeFile(home + QStringLiteral("/open/plain"), QByteArray(8192, 'p')));
    ::chmod(enc(home + QStringLiteral("/locked")).constData(), 0700);
    const std::int64_t plain = Homes::allocatedBytes({home + QStringLiteral("/open")}).bytes;
    const int status = inChild([&] {
        if (!becomeUser(1000, 1000))
            return 3;
        const Homes::Measurement m = Homes::allocatedBytes({home});
        if (m.unreadable != 1)
            return 10;
        return m.bytes == plain ? 0 : 11;
    });
    EXPECT_EQ(status, 0);
}

// Clones sharing storage: the first of a clone family counts whole, the others their private
// part, clamped to what they have allocated; files of no family count whole.
TEST(OtherUserHomes, ClonesCountTheirSharedStorageOnce)
{
    QTemporaryDir dir;
    const QString home = dir.path() + QStringLiteral("/h");
    ASSERT_TRUE(makeFolder(home));
    struct Case {
        const char* name;
        Homes::CloneInfo clone;
        bool reported;
    };
    // The walk's order is not fixed, so each family's members report alike.
    const Case cases[] = {
        {"a1", {7, 2, 4096}, true},     // family 7: whole once, then its private bytes
        {"a2", {7, 2, 4096}, true},
        {"b1", {9, 2, -50}, true},      // negative private bytes: nothing beyond the first
        {"b2", {9, 2, -50}, true},
        {"c1", {10, 3, 1 << 30}, true}, // more private than allocated: the allocation
        {"c2", {10, 3, 1 << 30}, true},
        {"d1", {8, 1, 0}, true},        // alone with its id: whole
        {"e1", {0, 2, 0}, true},        // no id: whole
        {"f1", {}, false},              // nothing known: whole
    };
    std::map<std::string, Homes::CloneInfo> reported;
    for (const Case& c : cases) {
        ASSERT_TRUE(writeFile(home + u'/' + QLatin1String(c.name), QByteArray(20000, 'x')));
        if (c.reported)
            reported[c.name] = c.clone;
    }
    const std::int64_t each = Homes::allocatedBytes({home}).bytes / 9;
    ASSERT_GE(each, 8192);
    const Homes::CloneReader fake = [&](int, std::string_view name, std::uint64_t) -> std::optional<Homes::CloneInfo> {
        const auto it = reported.find(std::string(name));
        if (it == reported.end())
            return std::nullopt;
        return it->second;
    };
    const Homes::Measurement m = Homes::allocatedBytes({home}, {}, fake);
    EXPECT_EQ(m.bytes, (each + 4096) + (each + 0) + (each + each) + each + each + each);
}

// A walk that runs out of descriptors does not count what it missed as unreadable: the
// measurement says so, and its figures are not given out (the helper answers no total).
TEST(OtherUserHomes, RunningOutOfDescriptorsIsNoMeasurement)
{
    QTemporaryDir dir;
    QString deep = dir.path() + QStringLiteral("/home");
    ASSERT_TRUE(makeFolder(deep));
    const QString home = deep;
    for (int i = 0; i < 60; ++i) {
        deep += QStringLiteral("/d");
        ASSERT_TRUE(makeFolder(deep));
        ASSERT_TRUE(writeFile(deep + QStringLiteral("/f"), QByteArray(100, 'f')));
    }
    EXPECT_FALSE(Homes::allocatedBytes({home}).exhausted);
    const int status = inChild([&] {
        // Room for the process's own few descriptors and hardly any for the walk.
        int lowest = ::open("/dev/null", O_RDONLY);
        const struct rlimit files{rlim_t(lowest + 1), rlim_t(lowest + 1)};
        ::close(lowest);
        if (::setrlimit(RLIMIT_NOFILE, &files) != 0)
            return 90;
        const Homes::Measurement m = Homes::allocatedBytes({home}, {}, {});
        return m.exhausted ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}
