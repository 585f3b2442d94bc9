// Override files: atomic writes, byte-for-byte backups, fallbacks and a recreated folder.
#include "RulesTestSupport.h"

#include "core/UserPaths.h"
#include "rules/JunkRules.h"
#include "rules/SignedFetch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <gtest/gtest.h>

using namespace hl;

namespace {
// The name goes into the first list, browserCacheNames, and the other two lists stay empty. Two
// packs built here therefore differ by version and name alone, which is enough for the tests to
// tell which file a pack came from.
PersistedRules pack(qint64 version, const QString& name) { return PersistedRules{version, JunkRules{{name}, {}, {}}}; }
// Accepts whatever decodes, so a read that uses it can be refused only for a missing, oversized or
// undecodable file, not for its version.
bool anyUsable(const PersistedRules&) { return true; }
}  // namespace

// The first write finds no current file, so there is nothing to back up. The second finds a
// decodable version 6 and must copy it before version 7 takes its place.
TEST(RuleResource, FirstWriteCreatesCurrentOnlyAndSecondKeepsExactBackup)
{
    test::ScopedSupportDir support;
    ASSERT_TRUE(RuleResource::writeOverride(QStringLiteral("junk-rules"), pack(6, QStringLiteral("A"))));
    EXPECT_TRUE(QFileInfo::exists(support.file(QStringLiteral("junk-rules.json"))));
    EXPECT_FALSE(QFileInfo::exists(support.file(QStringLiteral("junk-rules.previous.json"))));

    // Hand-written bytes (other spacing than ours) must reach the backup unchanged.
    const QByteArray first = "{ \"version\": 6, \"rules\": {\"browserCacheNames\": [\"A\"]} }\n";
    support.write(QStringLiteral("junk-rules.json"), first);
    ASSERT_TRUE(RuleResource::writeOverride(QStringLiteral("junk-rules"), pack(7, QStringLiteral("B"))));
    // Compares raw bytes, not decoded packs: a backup made by decoding and encoding again would
    // lose the odd spacing and the final newline.
    EXPECT_EQ(support.read(QStringLiteral("junk-rules.previous.json")), first);
    EXPECT_EQ(PersistedRules::decode(support.read(QStringLiteral("junk-rules.json"))), pack(7, QStringLiteral("B")));
}

// A current file that does not decode is left out of the backup step. Copying it would overwrite
// the good version 6 with garbage and leave no fallback if version 8 were later damaged.
TEST(RuleResource, CorruptCurrentNeverReplacesGoodBackup)
{
    test::ScopedSupportDir support;
    const QByteArray good = pack(6, QStringLiteral("Good")).encode();
    support.write(QStringLiteral("junk-rules.previous.json"), good);
    support.write(QStringLiteral("junk-rules.json"), "garbage");
    ASSERT_TRUE(RuleResource::writeOverride(QStringLiteral("junk-rules"), pack(8, QStringLiteral("New"))));
    EXPECT_EQ(support.read(QStringLiteral("junk-rules.previous.json")), good);
    EXPECT_EQ(PersistedRules::decode(support.read(QStringLiteral("junk-rules.json")))->version, 8);
}

// The backup depends on whether the current file decodes, not on whether a reader would accept it.
// Version 1 decodes, so it is kept even though no acceptance test like the one given to
// readOverride has passed it.
TEST(RuleResource, UnusableButDecodableCurrentIsStillBackedUp)
{
    test::ScopedSupportDir support;
    const QByteArray old = pack(1, QStringLiteral("Old")).encode();
    support.write(QStringLiteral("junk-rules.json"), old);
    ASSERT_TRUE(RuleResource::writeOverride(QStringLiteral("junk-rules"), pack(6, QStringLiteral("New"))));
    EXPECT_EQ(support.read(QStringLiteral("junk-rules.previous.json")), old);
}

// The backup comes before the replacement, and its failure stops the write. The caller gets false
// and version 6 stays in place byte for byte, so an update cannot cost the last good pack.
TEST(RuleResource, FailedBackupLeavesCurrentAlone)
{
    test::ScopedSupportDir support;
    const QByteArray current = pack(6, QStringLiteral("Current")).encode();
    support.write(QStringLiteral("junk-rules.json"), current);
    // A folder in the backup's place makes the backup write fail.
    QDir().mkpath(support.file(QStringLiteral("junk-rules.previous.json")));
    EXPECT_FALSE(RuleResource::writeOverride(QStringLiteral("junk-rules"), pack(7, QStringLiteral("New"))));
    EXPECT_EQ(support.read(QStringLiteral("junk-rules.json")), current);
}

TEST(RuleResource, ReadOverrideFallsBackThenGivesNothing)
{
    test::ScopedSupportDir support;
    // readOverride applies this test to the current file and then to the backup.
    auto atLeast6 = [](const PersistedRules& p) { return p.version >= 6; };
    EXPECT_FALSE(RuleResource::readOverride<PersistedRules>(QStringLiteral("junk-rules"), atLeast6));
    // Version 5 decodes but fails the test, so the backup's 6 is returned: a refused version leads
    // to the fallback just as an unreadable file does.
    support.write(QStringLiteral("junk-rules.json"), pack(5, QStringLiteral("A")).encode());
    support.write(QStringLiteral("junk-rules.previous.json"), pack(6, QStringLiteral("B")).encode());
    EXPECT_EQ(RuleResource::readOverride<PersistedRules>(QStringLiteral("junk-rules"), atLeast6)->version, 6);
    // Now neither file gives a pack of version 6 or more, and the result is empty instead of the
    // refused version 5.
    support.write(QStringLiteral("junk-rules.previous.json"), "{}");
    EXPECT_FALSE(RuleResource::readOverride<PersistedRules>(QStringLiteral("junk-rules"), atLeast6));
}

TEST(RuleResource, SupportFolderRecreatedAndDefaultsToHome)
{
    test::ScopedSupportDir support;
    // Makes sure the folder is gone, so writeOverride has to create the path itself before it can
    // store anything.
    QDir(support.path()).removeRecursively();
    ASSERT_TRUE(RuleResource::writeOverride(QStringLiteral("junk-rules"), pack(6, QStringLiteral("A"))));
    EXPECT_TRUE(RuleResource::readOverride<PersistedRules>(QStringLiteral("junk-rules"), anyUsable));

    // An empty path drops the override. Only the resulting path is checked here, so nothing is
    // written to the real folder.
    RuleResource::overrideSupportDirForTesting({});
    EXPECT_TRUE(RuleResource::supportDir().endsWith(QStringLiteral("/Library/Application Support/Harrowlight-Ostra")));
    EXPECT_TRUE(RuleResource::supportDir().startsWith(UserPaths::home() + u'/'));
}

// An override is held to the size a download may have: an oversized current file is passed
// over for the backup, an endless one (a link to a device) is never read to its end, and
// nothing is stored that could not be read back.
TEST(RuleResource, OverrideFilesAreHeldToTheDownloadLimit)
{
    test::ScopedSupportDir support;
    const QByteArray backup = pack(6, QStringLiteral("Backup")).encode();
    // Valid JSON up to the last byte: only its size can refuse it.
    auto padded = [](qint64 size) {
        // Takes off the closing brace, fills up with spaces and puts the brace back. For 60
        // encoded bytes and a size of 100, 59 remain, 40 spaces follow and the brace makes 100.
        // The size must not be below the encoded length.
        QByteArray json = pack(7, QStringLiteral("Current")).encode();
        json.chop(1);
        json += QByteArray(size - json.size() - 1, ' ') + '}';
        return json;
    };
    // The version shows which file was used: 7 is the current one, 6 the backup. The limit itself
    // is still allowed; one byte more is not.
    const struct {
        const char* name;
        std::function<void()> placeCurrent;
        qint64 version;
    } cases[] = {
        {"at the limit", [&] { support.write(QStringLiteral("junk-rules.json"), padded(SignedFetch::payloadLimit)); }, 7},
        {"one byte past it", [&] { support.write(QStringLiteral("junk-rules.json"), padded(SignedFetch::payloadLimit + 1)); }, 6},
        {"endless", [&] {
             // The file of the case before must go first, since QFile::link does not replace an
             // existing file. This case has to stay last: a later support.write() would open the
             // link and send its bytes to the device.
             QFile::remove(support.file(QStringLiteral("junk-rules.json")));
             QFile::link(QStringLiteral("/dev/zero"), support.file(QStringLiteral("junk-rules.json")));
         }, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        support.write(QStringLiteral("junk-rules.previous.json"), backup);
        c.placeCurrent();
        const auto read = RuleResource::readOverride<PersistedRules>(QStringLiteral("junk-rules"), anyUsable);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->version, c.version);
    }

    // Removes the link, not the device behind it. With the path free, the check below shows that a
    // refused write leaves no file behind.
    QFile::remove(support.file(QStringLiteral("junk-rules.json")));
    EXPECT_FALSE(RuleResource::writeFileAtomically(support.file(QStringLiteral("junk-rules.json")),
                                                   padded(SignedFetch::payloadLimit + 1)));
    EXPECT_FALSE(QFileInfo::exists(support.file(QStringLiteral("junk-rules.json"))));
    EXPECT_TRUE(RuleResource::writeFileAtomically(support.file(QStringLiteral("junk-rules.json")),
                                                  padded(SignedFetch::payloadLimit)));
}
