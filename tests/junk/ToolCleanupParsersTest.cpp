// Reading simctl, brew and docker output, including output that is not what it should be.
#include "junk/ToolCleanups.h"

#include <gtest/gtest.h>

using namespace hl;
using namespace hl::ToolCleanups;

// Units are decimal, so 1.5kB is 1.5 × 1000 = 1500 bytes, and a binary unit such as GiB is refused
// rather than misread. A bare number counts as bytes, surrounding and inner blanks are accepted,
// and a fraction of a byte is cut off, so 9.9 gives 9.
TEST(ToolCleanupParsers, DockerSizes)
{
    struct Case {
        const char* text;
        // No value means that the text is not a size, which is kept apart from a real figure of 0
        // as in "0B".
        std::optional<std::int64_t> bytes;
    };
    const Case cases[] = {
        {"1.5kB", 1500},
        {"0B", 0},
        {"12.3MB", 12'300'000},
        {"2GiB", std::nullopt},
        {"42", 42},
        {" \t3.4 MB\t", 3'400'000},
        {"1.2GB", 1'200'000'000},
        {"2TB", 2'000'000'000'000},
        {"7b", 7},
        {"MB", std::nullopt},
        {"", std::nullopt},
        {"1.2.3MB", std::nullopt},
        {"5 PB", std::nullopt},
        {"9.9", 9},
        {"1e3B", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseDockerSize(QString::fromUtf8(c.text)), c.bytes) << c.text;
}

// Each line of the output is a JSON object of its own. The Images line is skipped by its type, and
// the share in brackets is dropped, so "1.2GB (50%)" gives 1,200,000,000.
TEST(ToolCleanupParsers, BuildCacheReclaimable)
{
    struct Case {
        const char* output;
        // Unlike the size parser, this one answers 0 for output it cannot use, so a caller cannot
        // tell "nothing to reclaim" from "not understood".
        std::int64_t bytes;
    };
    const Case cases[] = {
        {R"j({"Type":"Images","Reclaimable":"5GB (50%)"}
{"Type":"Build Cache","Reclaimable":"1.2GB (50%)"})j",
         1'200'000'000},
        {R"j({"Type":"Build Cache","Reclaimable":"800kB"})j", 800'000},
        // A later line never overrides the first deciding one.
        {R"j({"Type":"Build Cache","Reclaimable":"1MB"}
{"Type":"Build Cache","Reclaimable":"2MB"})j",
         1'000'000},
        // A deciding line without a string figure is passed over.
        {R"j({"Type":"Build Cache","Reclaimable":12}
{"Type":"Build Cache","Reclaimable":"3MB"})j",
         3'000'000},
        {R"j({"Type":"Build Cache","Reclaimable":"lots"})j", 0},
        {"not json at all\n{broken", 0},
        {R"j(["Build Cache"])j", 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseBuildCacheReclaimable(QString::fromUtf8(c.output)), c.bytes) << c.output;
}

// Two closing lines are understood, "Total reclaimed space:" and "Total:". Table rows are not
// added up: with "abc 1MB" above "Total: 0B" the answer is 0. When both lines occur, the later one
// decides, hence 2 MB and not 1 MB.
TEST(ToolCleanupParsers, Reclaimed)
{
    struct Case {
        const char* output;
        std::int64_t bytes;
    };
    const Case cases[] = {
        {"Deleted build cache objects:\nabc\n\nTotal reclaimed space: 3.4MB\n", 3'400'000},
        {"ID\tRECLAIMABLE\nabc\t1MB\nTotal:\t0B\n", 0},
        {"Total:\t12kB", 12'000},
        {"Total reclaimed space: 1MB\nTotal: 2MB\n", 2'000'000},
        {"nothing here\n", 0},
        {"Total reclaimed space: a lot\n", 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseReclaimed(QString::fromUtf8(c.output)), c.bytes) << c.output;
}

TEST(ToolCleanupParsers, HomebrewDryRun)
{
    // Paths below this prefix are left out of the result, which is why the download in the
    // Homebrew cache folder does not appear although brew would remove it.
    const QString excluded = QStringLiteral("/home/u/Library/Caches/");
    const QString output = QStringLiteral(
        "==> This operation would free approximately 120MB of disk space.\n"
        "Would remove: /opt/homebrew/Cellar/node/20.1.0 (2,345 files, 80MB)\n"
        "Would remove: /home/u/Library/Caches/Homebrew/downloads/abc--node.tar.gz (30MB)\n"
        "Would remove: /opt/homebrew/Cellar/odd (name)/1.0 (3 files, 1KB)\n"
        "Would remove: relative/path (1 file)\n"
        "would remove: /lower/case (1 file)\n"
        "Would remove: /no/description\n"
        "\n");
    // The description is cut at the last opening bracket, so "odd (name)/1.0 (3 files, 1KB)" keeps
    // its own brackets, and a line without a description is taken whole. The relative path and the
    // line starting with a small letter are dropped, because a result must be an absolute path
    // behind the exact wording.
    EXPECT_EQ(parseHomebrewDryRun(output, excluded),
              (QStringList{QStringLiteral("/opt/homebrew/Cellar/node/20.1.0"),
                           QStringLiteral("/opt/homebrew/Cellar/odd (name)/1.0"),
                           QStringLiteral("/no/description")}));
}

// Accepts 1 to 64 characters, each a hexadecimal digit or a hyphen. This is what stands between an
// identifier read from a tool's output and that tool's command line: "--help" fails on its
// letters, "abc;rm" on the semicolon, and 65 times "a" on its length.
TEST(ToolCleanupParsers, SafeIdentifiers)
{
    struct Case {
        QString text;
        bool safe;
    };
    const Case cases[] = {
        {QStringLiteral("9F3E1A2B-0C4D-4E5F-8A9B-1C2D3E4F5A6B"), true},
        {QStringLiteral("abcdef-0123"), true},
        {QStringLiteral("ＡＢ１２"), true},  // full-width hexadecimal digits
        {QString(64, u'a'), true},
        {QString(65, u'a'), false},
        {QString(), false},
        {QStringLiteral("abc g"), false},
        {QStringLiteral("--help"), false},
        {QStringLiteral("abc;rm"), false},
        {QStringLiteral("../x"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isSafeIdentifier(c.text), c.safe) << c.text.toStdString();
}

TEST(ToolCleanupParsers, UnavailableDevices)
{
    // Only the JSON boolean false marks a device as unavailable. The text "false" (DDD) and a
    // missing flag (EEE) do not, and an unavailable device without a data path has no folder to
    // report. A runtime whose value is not a list is skipped without spoiling the others.
    const QByteArray json = R"j({"devices":{
        "com.apple.CoreSimulator.SimRuntime.iOS-16-0":[
            {"isAvailable":false,"dataPath":"/h/Devices/BBB/data","udid":"BBB"},
            {"isAvailable":true,"dataPath":"/h/Devices/CCC/data"},
            {"isAvailable":"false","dataPath":"/h/Devices/DDD/data"},
            {"isAvailable":false},
            {"dataPath":"/h/Devices/EEE/data"}],
        "com.apple.CoreSimulator.SimRuntime.iOS-15-0":[
            {"isAvailable":false,"dataPath":"/h/Devices/AAA/data"}],
        "broken":"not a list"}})j";
    // The answer is the folder around "data", so /h/Devices/BBB/data becomes /h/Devices/BBB. AAA
    // comes first although its runtime stands second in the input.
    EXPECT_EQ(parseUnavailableDevices(json),
              (QStringList{QStringLiteral("/h/Devices/AAA"), QStringLiteral("/h/Devices/BBB")}));
    // "devices" must be an object; a list there, another top-level type or invalid JSON gives an
    // empty result and no error.
    EXPECT_TRUE(parseUnavailableDevices(R"j({"devices":[]})j").isEmpty());
    EXPECT_TRUE(parseUnavailableDevices("[1,2]").isEmpty());
    EXPECT_TRUE(parseUnavailableDevices("garbage").isEmpty());
}

TEST(ToolCleanupParsers, Runtimes)
{
    // Four of the ten survive: a, b, c and i. The others fall out because they are not deletable
    // (d), are already being deleted (e), have no size (f), do not say that they are deletable
    // (g), have an identifier that is not hexadecimal (h) or are no object (j). A missing state,
    // as in b, is no obstacle.
    const QByteArray json = R"j({
        "a":{"identifier":"AAAA-1","deletable":true,"state":"Ready","sizeBytes":100,
             "platformIdentifier":"com.apple.platform.iphonesimulator","version":"17.5","build":"21F79",
             "path":"/Library/Developer/CoreSimulator/Volumes/iOS_21F79"},
        "b":{"identifier":"BBBB-2","deletable":true,"sizeBytes":50,
             "platformIdentifier":"com.apple.platform.watchsimulator"},
        "c":{"identifier":"CCCC-3","deletable":true,"sizeBytes":70,"platformIdentifier":"x.y","version":"2.0"},
        "d":{"identifier":"DDDD-4","deletable":false,"sizeBytes":70},
        "e":{"identifier":"EEEE-5","deletable":true,"state":"Deleting","sizeBytes":70},
        "f":{"identifier":"FFFF-6","deletable":true,"sizeBytes":0},
        "g":{"identifier":"AAAA-7","sizeBytes":70},
        "h":{"identifier":"not-hex!","deletable":true,"sizeBytes":70},
        "i":{"identifier":"AAAA-9","deletable":true,"sizeBytes":70,
             "platformIdentifier":"com.apple.platform.iphonesimulator","version":"9.0"},
        "j":"not an object"})j";
    const QList<Runtime> runtimes = parseRuntimes(json);
    // The names show how the parts are put together: a known platform gives iOS or watchOS, an
    // unknown one gives Simulator, and the version and the bracketed build follow when they are
    // present.
    QStringList names;
    for (const Runtime& r : runtimes)
        names << r.displayName;
    // Numbers compare by value: iOS 9.0 before iOS 17.5.
    EXPECT_EQ(names, (QStringList{QStringLiteral("iOS 9.0"), QStringLiteral("iOS 17.5 (21F79)"),
                                  QStringLiteral("Simulator 2.0"), QStringLiteral("watchOS")}));
    ASSERT_EQ(runtimes.size(), 4);
    // Index 1 is runtime "a", which sorts behind the 9.0 one; index 3, checked below, is "b",
    // which came without a path.
    EXPECT_EQ(runtimes[1].identifier, QStringLiteral("AAAA-1"));
    EXPECT_EQ(runtimes[1].sizeBytes, 100);
    EXPECT_EQ(runtimes[1].path, QStringLiteral("/Library/Developer/CoreSimulator/Volumes/iOS_21F79"));
    EXPECT_FALSE(runtimes[3].path.has_value());
    EXPECT_TRUE(parseRuntimes("[]").isEmpty());
    EXPECT_TRUE(parseRuntimes("{").isEmpty());
}
