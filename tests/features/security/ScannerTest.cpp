// Matching launch items against threat signatures: whole-word and path-like tokens, the scoring
// order, the fast matcher against the plain one, the scan of folders (which files count, hostile
// files, unreadable folders), the authorized folders and where a matched program may go.
#include "SecurityFixture.h"

#include "features/security/ThreatMatcher.h"
#include "rules/RuleResource.h"

#include "ChildProcess.h"
#include "QtPrinters.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSet>

#include <sys/stat.h>
#include <unistd.h>

using namespace hl;
using hl::test::SecurityTree;

namespace {

// Sets the fields directly, with no file or parser involved, so a test can combine values freely.
// explicitProgram defaults to true; pass false to stand for a program path that was taken from the
// first argument, which changes how evidence groups are counted.
ThreatCandidate candidateOf(const QString& filename, std::optional<QString> label, std::optional<QString> program,
                            QStringList arguments, bool explicitProgram = true)
{
    ThreatCandidate c;
    c.filename = filename;
    c.label = std::move(label);
    c.programPath = std::move(program);
    c.arguments = std::move(arguments);
    c.programPathIsExplicit = explicitProgram;
    return c;
}

// Keeps the order and the repeats of the scan result, so comparing the list also checks the
// ranking and that no item is reported twice. Section -1 is the part after the last slash:
// "/x/a.plist" gives "a.plist".
QStringList riskNames(const SecurityScanner::ScanResult& result)
{
    QStringList names;
    for (const RiskItem& risk : result.risks)
        names << risk.url.section(u'/', -1);
    return names;
}

}  // namespace

TEST(ThreatTokens, WholeWordsAndPathLikeTokens)
{
    // In this table a token holding a slash or a dot matches anywhere in the text, while one made
    // of letters, hyphens or spaces needs a boundary at both ends. In "agentagent agent" the
    // occurrence at 0 is followed by a letter, the one at 5 is preceded by one, and only the one
    // at 11 is free on both sides.
    struct Case {
        const char* token;
        const char* text;
        bool matches;
    } cases[] = {
        {"agent", "agent", true},
        {"agent", "reagent", false},
        {"agent", "agent2", false},
        {"agent", "agent.plist", true},
        {"agent", "my-agent", true},
        {"agent", "Com.Example.AGENT", true},      // case is ignored on both sides
        {"AGENT", "the agent runs", true},
        {"agent", "agentagent agent", true},        // the third occurrence stands alone
        {"agent", "éagent", false},                 // a letter outside ASCII still binds
        {"agent", "agent\u0662", false},            // so does a digit of another script
        {"/tmp/", "/private/tmp/x", true},          // path-like: anywhere
        {"com.evil", "xcom.evilagent", true},
        {"bundlore helper", "Bundlore Helper.app", true},
        {"bundlore helper", "Bundlore Helpers", false},
        // After a rejected occurrence the search goes on from its end, so "x-x" starting inside
        // the rejected "yx-x" is not looked at.
        {"x-x", "yx-x-x", false},
        {"x-x", "x-x-y", true},
    };
    for (const Case& c : cases) {
        // fromUtf8 matters here: the accented letter and the non-Latin digit take several bytes
        // each, and read as single-byte characters they would not test the boundary rule for other
        // scripts.
        const QStringList matched =
            SecurityScanner::matchedTokens({QString::fromUtf8(c.token)}, {QString::fromUtf8(c.text)});
        EXPECT_EQ(!matched.isEmpty(), c.matches) << c.token << " in " << c.text;
    }
    // Lower-cased, in token order, repeats kept, empty tokens skipped.
    EXPECT_EQ(SecurityScanner::matchedTokens({QStringLiteral("Evil"), QString(), QStringLiteral("NONE"), QStringLiteral("evil")},
                                             {QStringLiteral("an EVIL thing"), QStringLiteral("other")}),
              (QStringList{QStringLiteral("evil"), QStringLiteral("evil")}));
}

// Each case isolates one step of the ranking: evidence before plain tokens, then the number of
// matched tokens, severity, token length and finally the position in the pack.
TEST(ThreatScore, ScoringOrder)
{
    using test::evidence;
    using test::evidenceSignature;
    using test::plainSignature;
    // The program path repeats the first argument and is marked as not explicit. That is the
    // situation in which program and arguments must not count as two independent pieces of
    // evidence.
    const ThreatCandidate pirrit = candidateOf(QStringLiteral("com.pirrit.agent.plist"), QStringLiteral("com.pirrit.agent"),
                                               QStringLiteral("/Library/Pirrit/updater"),
                                               {QStringLiteral("/Library/Pirrit/updater"), QStringLiteral("--daemon")}, false);
    struct Case {
        const char* what;
        std::vector<ThreatSignature> pack;
        // An index into pack, so 0 is a real winner and only an empty optional means that nothing
        // matched. In the token-count case, "two" and "two-longer" tie with two tokens at severity
        // 1, and the 16 characters of "com.pirrit.agent" beat the 6 of "pirrit", giving index 2.
        std::optional<std::size_t> winner;
    } cases[] = {
        {"evidence (file name and label, 2 groups) beats five plain tokens of greater severity",
         {plainSignature(QStringLiteral("five"), 2,
                         {QStringLiteral("pirrit"), QStringLiteral("agent"), QStringLiteral("updater"),
                          QStringLiteral("daemon"), QStringLiteral("library")}),
          evidenceSignature(QStringLiteral("structured"), 1,
                            {evidence({QStringLiteral("com.pirrit")}, {QStringLiteral("pirrit.agent")}, {}, {})})},
         1},
        {"a signature with evidence never matches through its plain tokens",
         {[] {
             ThreatSignature s = evidenceSignature(QStringLiteral("e"), 1,
                                                   {evidence({QStringLiteral("nothing")}, {QStringLiteral("nowhere")}, {}, {})});
             // This plain token does occur in the candidate while the evidence above does not, so
             // any winner here would mean that the plain tokens were consulted despite the
             // evidence.
             s.match = {QStringLiteral("pirrit")};
             return s;
         }()},
         std::nullopt},
        {"a program path taken from the first argument counts once with the arguments",
         {evidenceSignature(QStringLiteral("once"), 1,
                            {evidence({}, {}, {QStringLiteral("/library/pirrit/")}, {QStringLiteral("/library/pirrit/updater")})})},
         std::nullopt},
        {"equal scores: the earlier signature",
         {plainSignature(QStringLiteral("first"), 1, {QStringLiteral("pirrit")}),
          plainSignature(QStringLiteral("second"), 1, {QStringLiteral("pirrit")})},
         0},
        {"more plain tokens, then severity, then the longer token",
         {plainSignature(QStringLiteral("one"), 2, {QStringLiteral("pirrit")}),
          plainSignature(QStringLiteral("two"), 1, {QStringLiteral("pirrit"), QStringLiteral("daemon")}),
          plainSignature(QStringLiteral("two-longer"), 1, {QStringLiteral("com.pirrit.agent"), QStringLiteral("daemon")})},
         2},
        {"a rule below its minimum gives nothing",
         {evidenceSignature(QStringLiteral("three"), 2,
                            {evidence({QStringLiteral("com.pirrit")}, {QStringLiteral("com.pirrit")}, {}, {}, 3)})},
         std::nullopt},
    };
    for (const Case& c : cases) {
        // Both implementations run on the same table, so a change to the ranking has to be made in
        // both of them or one of these two lines fails.
        EXPECT_EQ(SecurityScanner::bestSignature(c.pack, pirrit), c.winner) << c.what;
        EXPECT_EQ(ThreatMatcher(c.pack).winner(pirrit), c.winner) << c.what;
    }
    // The same rule with an explicit program path counts it as a group of its own.
    ThreatCandidate explicitProgram = pirrit;
    // Only this flag differs from the first candidate. Changing anything else as well would hide
    // whether the flag decides the outcome below.
    explicitProgram.programPathIsExplicit = true;
    // The rule hits the program path and the "--daemon" argument. With an explicit path these are
    // two groups and the rule is met; with a path derived from the arguments they merge into one
    // group, which is too few.
    const std::vector<ThreatSignature> pack{evidenceSignature(
        QStringLiteral("twice"), 1, {evidence({}, {}, {QStringLiteral("/library/pirrit/")}, {QStringLiteral("--daemon")})})};
    EXPECT_EQ(SecurityScanner::bestSignature(pack, explicitProgram), std::optional<std::size_t>(0));
    EXPECT_EQ(SecurityScanner::bestSignature(pack, pirrit), std::nullopt);
}

// The indexed matcher answers what the plain one answers, over packs and items made of a few
// letters, so tokens overlap, repeat, sit next to each other and cross word boundaries.
// The built-in pack names malware families, as its every entry does: its one potentially
// unwanted entry is the Bundlore adware family, found by its launch agent's label or by its
// helper program.
TEST(ThreatScore, BuiltInPackFindsTheBundloreAdware)
{
    // Reads the pack through the same bundled resource and decoder that yield real signatures,
    // then validates it. Each step has its own assertion because the next one dereferences or
    // relies on its result.
    const std::optional<QByteArray> bytes = RuleResource::bundled(QLatin1String(SignatureStore::packName));
    ASSERT_TRUE(bytes);
    const std::optional<std::vector<ThreatSignature>> pack = decodeThreatSignatureArray(*bytes);
    ASSERT_TRUE(pack);
    ASSERT_TRUE(isValidThreatLibrary(*pack));
    // Adds up booleans, so the sum is the number of entries in this category. The check is for
    // exactly one: adding a second such entry to the pack means changing this test too.
    int unwanted = 0;
    for (const ThreatSignature& signature : *pack)
        unwanted += signature.category == QLatin1String("potentially unwanted");
    EXPECT_EQ(unwanted, 1);
    // The two items are found by different routes. The first has the family name in its file name
    // and label but not in its program path; the second has it only in the program path, so that
    // alone must be enough to match.
    const ThreatCandidate candidates[] = {
        candidateOf(QStringLiteral("com.bundlore.agent.plist"), QStringLiteral("com.bundlore.agent"),
                    QStringLiteral("/Library/Application Support/Agent/agent"), {}),
        candidateOf(QStringLiteral("helper.plist"), QStringLiteral("com.example.helper"),
                    QStringLiteral("/Applications/Bundlore.app/Contents/Resources/Bundlore Helper"), {}),
    };
    for (const ThreatCandidate& candidate : candidates) {
        // Adds the file name to any failure inside the loop, since the assertions below read the
        // same for both candidates.
        SCOPED_TRACE(candidate.filename.toStdString());
        const std::optional<std::size_t> best = SecurityScanner::bestSignature(*pack, candidate);
        ASSERT_TRUE(best);
        // The result is a position in the decoded pack, not a signature, so it is only meaningful
        // for this same, unchanged vector.
        const ThreatSignature& found = (*pack)[*best];
        EXPECT_EQ(found.id, QStringLiteral("pup.bundlore"));
        EXPECT_EQ(found.name, QStringLiteral("Bundlore"));
        EXPECT_EQ(found.category, QStringLiteral("potentially unwanted"));
    }
}

// Random comparison of the two matchers: 40 packs of 30 signatures, each tried on 60 items, make
// 2400 comparisons. The plain matcher serves as the reference, so a rule that both get wrong in
// the same way has to be caught by the tables in the other tests.
TEST(ThreatMatcher, AgreesWithThePlainMatcher)
{
    // The fixed seed makes a failing round come back on the next run of the same build. Another
    // compiler may produce other data, because several draws below are arguments of one call and
    // C++ leaves their order of evaluation open.
    QRandomGenerator random(20260131);
    // So few characters make accidental hits frequent. The set mixes letters in both cases, one
    // letter outside ASCII, a digit, separators that end a word, and the dot and slash that turn a
    // token into a path-like one.
    const QString alphabet = QStringLiteral("ab-./ AÉ1x");
    auto text = [&](int maxLength) {
        QString s;
        // bounded() excludes its upper limit, hence the + 1: lengths run from 0 to maxLength.
        // Empty strings are therefore part of the data, both as tokens and as texts to search.
        const int length = int(random.bounded(maxLength + 1));
        for (int i = 0; i < length; ++i)
            s += alphabet.at(int(random.bounded(alphabet.size())));
        return s;
    };
    auto tokens = [&](int count) {
        QStringList list;
        for (int i = 0; i < count; ++i)
            list << text(5);
        return list;
    };
    for (int round = 0; round < 40; ++round) {
        std::vector<ThreatSignature> pack;
        for (int i = 0; i < 30; ++i) {
            if (random.bounded(2) == 0) {
                pack.push_back(test::plainSignature(QString::number(i), 1 + random.bounded(2), tokens(1 + random.bounded(4))));
            } else {
                std::vector<ThreatEvidence> rules;
                // The limit is drawn anew on each pass. The first pass is always taken, and r = 3
                // can never be below 1 + 2, so a signature gets one to three rules. Moving the
                // draw out of the condition would change all the data that follows from the seed.
                for (int r = 0; r < 1 + int(random.bounded(3)); ++r)
                    rules.push_back(test::evidence(tokens(random.bounded(3)), tokens(random.bounded(3)),
                                                   tokens(random.bounded(3)), tokens(random.bounded(3)),
                                                   qint64(random.bounded(4))));
                pack.push_back(test::evidenceSignature(QString::number(i), 1 + random.bounded(2), rules));
            }
        }
        // Built once per pack and then asked about 60 items, so anything that one call left behind
        // in the matcher could show up as a wrong answer in a later one.
        const ThreatMatcher matcher(pack);
        for (int i = 0; i < 60; ++i) {
            // The label is absent in about a third of the items. An absent label and an empty one
            // are different inputs, and both occur, since text() can return an empty string.
            std::optional<QString> label;
            if (random.bounded(3) != 0)
                label = text(14);
            std::optional<QString> program;
            if (random.bounded(3) != 0)
                program = text(14);
            const ThreatCandidate c = candidateOf(text(14), label, program, tokens(random.bounded(4)), random.bounded(2) == 0);
            // Compares the winning index, not just whether there is a match, so ties must be
            // broken alike too. ASSERT stops at the first difference, and the message gives the
            // round and the item's texts.
            ASSERT_EQ(matcher.winner(c), SecurityScanner::bestSignature(pack, c))
                << "round " << round << " item " << c.legacyParts().join(QStringLiteral(" | ")).toStdString();
        }
    }
}

// Covers the selection of files by name and folder kind, and the order of the result. The files
// that must be ignored carry a matching token in their names, so if one were wrongly taken as an
// item it would show up as an extra risk.
TEST(SecurityScan, WhichFilesAreItemsAndWhichRisksComeFirst)
{
    SecurityTree tree;
    // The severities 1, 2 and 1 make the expected order differ from the order in which files are
    // discovered. The last token is a path that appears in no file name, so it can only match
    // through an entry's Exec line.
    const std::vector<ThreatSignature> pack{
        test::plainSignature(QStringLiteral("adware.one"), 1, {QStringLiteral("evilone")}),
        test::evidenceSignature(QStringLiteral("trojan.two"), 2,
                                {test::evidence({QStringLiteral("eviltwo")}, {QStringLiteral("com.eviltwo")}, {}, {})}),
        test::plainSignature(QStringLiteral("adware.exec"), 1, {QStringLiteral("/opt/evilexec/")}),
    };
    const QString agents = QStringLiteral("home/Library/LaunchAgents/");
    // Discovery order (by name): a 1, b 2, c 1, d 2.
    tree.write(agents + QStringLiteral("a.evilone.plist"), test::plistBytes(test::launchd(QStringLiteral("a"), {})));
    // Both halves of the rule hit: "eviltwo" in the file name and "com.eviltwo" in the label. The
    // label has to be written into the file, because the file name alone fills just one of the two
    // groups.
    tree.write(agents + QStringLiteral("b.eviltwo.plist"), test::plistBytes(test::launchd(QStringLiteral("com.eviltwo.b"), {})));
    // The extension is compared without regard to case, so this file is an item, and its
    // upper-case name still matches the lower-case token.
    tree.write(agents + QStringLiteral("c.EVILONE.PLIST"), test::plistBytes(test::launchd(QStringLiteral("c"), {})));
    tree.write(agents + QStringLiteral("d.eviltwo.plist"), test::plistBytes(test::launchd(QStringLiteral("com.eviltwo.d"), {})));
    tree.write(agents + QStringLiteral("e.evilone.plist.bak"), test::plistBytes(test::launchd(QStringLiteral("e"), {})));
    // The leading dot does not exclude a file from the scan, and content that cannot be parsed
    // does not either.
    tree.write(agents + QStringLiteral(".hidden.evilone.plist"), "not a property list");
    // The extension has to fit the kind of folder: a desktop entry among the launch agents is
    // ignored, just as the plist in the autostart folder below is.
    tree.write(agents + QStringLiteral("f.evilone.desktop"), test::desktopEntry(QStringLiteral("/usr/bin/true")));
    QDir().mkpath(tree.path(agents + QStringLiteral("g.evilone.plist")));  // a folder, no item
    // Autostart entries: matched by their Exec; a plist in an autostart folder is no entry.
    const QString autostart = QStringLiteral("home/.config/autostart/");
    tree.write(autostart + QStringLiteral("helper.desktop"),
               test::desktopEntry(QStringLiteral("\"/opt/evilexec/run me\" --silent %u")));
    tree.write(autostart + QStringLiteral("h.evilone.plist"), test::plistBytes(test::launchd(QStringLiteral("h"), {})));

    // With no folder list given, the scan covers the folders of the environment. This is not the
    // same as an empty list, which scans nothing.
    const SecurityScanner::ScanResult result = SecurityScanner::scanDetailed(pack, std::nullopt, tree.environment);
    // The two risks of severity 2 lead although "a.evilone.plist" sorts before them. The four of
    // severity 1 follow in discovery order: the dot sorts ".hidden" ahead of "a", and the
    // autostart folder comes after the launch agents.
    EXPECT_EQ(riskNames(result), (QStringList{QStringLiteral("b.eviltwo.plist"), QStringLiteral("d.eviltwo.plist"),
                                              QStringLiteral(".hidden.evilone.plist"), QStringLiteral("a.evilone.plist"),
                                              QStringLiteral("c.EVILONE.PLIST"), QStringLiteral("helper.desktop")}));
    EXPECT_TRUE(result.unreadableDirectories.isEmpty());
    // An assertion rather than an expectation, because the lines below index up to 5.
    ASSERT_EQ(result.risks.size(), 6);
    // An unreadable property list is still matched by its name, with nothing else.
    const RiskItem& hidden = result.risks[2];
    EXPECT_EQ(hidden.label, std::nullopt);
    EXPECT_EQ(hidden.programPath, std::nullopt);
    EXPECT_TRUE(hidden.arguments.isEmpty());
    // The entry: its id as label, Exec's fields as arguments, the first as its program.
    const RiskItem& entry = result.risks[5];
    EXPECT_EQ(entry.signatureID, QStringLiteral("adware.exec"));
    EXPECT_EQ(entry.label, QStringLiteral("helper.desktop"));
    EXPECT_EQ(entry.programPath, QStringLiteral("/opt/evilexec/run me"));
    // The quoted field stays one argument in spite of its space and loses its quotes, while the
    // field code %u is kept as text and not expanded.
    EXPECT_EQ(entry.arguments, (QStringList{QStringLiteral("/opt/evilexec/run me"), QStringLiteral("--silent"), QStringLiteral("%u")}));
    EXPECT_EQ(result.risks[0].url, tree.path(agents + QStringLiteral("b.eviltwo.plist")));

    // A folder given twice (once with a trailing slash) reports each item once; no folder, no risk.
    const PersistenceFolder folder{tree.environment.userAgentsDir, PersistenceKind::launchd};
    const PersistenceFolder again{tree.environment.userAgentsDir + u'/', PersistenceKind::launchd};
    // Five is the six of the full scan less "helper.desktop", whose folder is not in this list.
    // Without merging the two spellings of the folder it would be ten.
    EXPECT_EQ(SecurityScanner::scanDetailed(pack, QList<PersistenceFolder>{folder, again}, tree.environment).risks.size(), 5);
    EXPECT_TRUE(SecurityScanner::scanDetailed(pack, QList<PersistenceFolder>{}, tree.environment).risks.isEmpty());
    // An empty pack finds nothing.
    EXPECT_TRUE(SecurityScanner::scanDetailed({}, std::nullopt, tree.environment).risks.isEmpty());
}

// Checks how a property list turns into the fields that matching uses, above all where the program
// path comes from and what happens to values of an unexpected type: they count as absent and do
// not reject the item.
TEST(SecurityScan, CandidatesOfOddItems)
{
    struct Case {
        const char* what;
        // A QVariant and not a map, because the root of a property list may be something else, as
        // in the last case, where it is an array.
        QVariant plist;
        std::optional<QString> label;
        std::optional<QString> program;
        QStringList arguments;
        // False only when the path was derived from the first argument. It stays true when there
        // is no program at all, so the flag alone does not tell that a program exists.
        bool explicitProgram;
    } cases[] = {
        {"Program wins over the first argument",
         QVariantMap{{QStringLiteral("Label"), QStringLiteral("l")},
                     {QStringLiteral("Program"), QStringLiteral("/bin/p")},
                     {QStringLiteral("ProgramArguments"), QVariantList{QStringLiteral("/bin/a"), QStringLiteral("x")}}},
         QStringLiteral("l"), QStringLiteral("/bin/p"), {QStringLiteral("/bin/a"), QStringLiteral("x")}, true},
        {"the first argument when it is absolute",
         QVariantMap{{QStringLiteral("ProgramArguments"), QVariantList{QStringLiteral("/bin/a")}}},
         std::nullopt, QStringLiteral("/bin/a"), {QStringLiteral("/bin/a")}, false},
        {"a relative first argument is no program",
         QVariantMap{{QStringLiteral("ProgramArguments"), QVariantList{QStringLiteral("a"), QStringLiteral("b")}}},
         std::nullopt, std::nullopt, {QStringLiteral("a"), QStringLiteral("b")}, true},
        {"a Label that is an array counts as none",
         QVariantMap{{QStringLiteral("Label"), QVariantList{QStringLiteral("x")}}}, std::nullopt, std::nullopt, {}, true},
        {"arguments that are not all texts count as none",
         QVariantMap{{QStringLiteral("ProgramArguments"), QVariantList{QStringLiteral("/bin/a"), qlonglong(3)}}},
         std::nullopt, std::nullopt, {}, true},
        {"a property list that is no dictionary", QVariantList{QStringLiteral("Label")}, std::nullopt, std::nullopt, {}, true},
    };
    for (const Case& c : cases) {
        const ThreatCandidate got = SecurityScanner::plistCandidate(QStringLiteral("x.plist"), c.plist);
        EXPECT_EQ(got.label, c.label) << c.what;
        EXPECT_EQ(got.programPath, c.program) << c.what;
        EXPECT_EQ(got.arguments, c.arguments) << c.what;
        EXPECT_EQ(got.programPathIsExplicit, c.explicitProgram) << c.what;
    }
    // An entry whose Exec leaves a quote open has no arguments, but keeps its id.
    const auto open = platform::DesktopEntry::parse(test::desktopEntry(QStringLiteral("\"/opt/x --flag")));
    // The id passed in becomes the label, so the item can still be matched by its name when its
    // command line is unusable.
    const ThreatCandidate entry = SecurityScanner::autostartCandidate(QStringLiteral("x.desktop"), open);
    EXPECT_EQ(entry.label, QStringLiteral("x.desktop"));
    EXPECT_TRUE(entry.arguments.isEmpty());
    EXPECT_EQ(entry.programPath, std::nullopt);
}

// Files that would hang, flood or loop a careless reader: each is matched by its name alone.
TEST(SecurityScan, HostileFilesAreNamesOnly)
{
    SecurityTree tree;
    const QString agents = tree.environment.userAgentsDir;
    const std::vector<ThreatSignature> pack{test::plainSignature(QStringLiteral("x"), 1, {QStringLiteral("evil")})};
    // Opening a pipe for reading normally blocks until somebody opens it for writing, and nobody
    // does here. The scan has to find out that this is no regular file without waiting on it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(agents + QStringLiteral("/evil.fifo.plist")).constData(), 0644), 0);
    // The link names itself, so following it can never reach a file. It is still an entry of the
    // folder and is reported by its name.
    ASSERT_EQ(::symlink("evil.loop.plist", QFile::encodeName(agents + QStringLiteral("/evil.loop.plist")).constData()), 0);
    {
        // The inner scope closes the file before the scan starts. Resizing sets the length to 50
        // MiB without writing content, which keeps the setup quick.
        QFile big(agents + QStringLiteral("/evil.big.plist"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(50 * 1024 * 1024));
    }
    // The first 60 bytes are too few for a complete property list, so the label "com.x" must not
    // appear in the result: a partly read file yields no fields.
    tree.write(QStringLiteral("home/Library/LaunchAgents/evil.cut.plist"),
               test::plistBytes(test::launchd(QStringLiteral("com.x"), {QStringLiteral("/a")})).left(60));
    // Here the size limit of the other kind of file is tried: 2 MiB with the right extension for
    // an autostart folder.
    tree.write(QStringLiteral("home/.config/autostart/evil.big.desktop"), QByteArray(2 * 1024 * 1024, 'x'));

    QElapsedTimer clock;
    clock.start();
    const SecurityScanner::ScanResult result = SecurityScanner::scanDetailed(pack, std::nullopt, tree.environment);
    // Four files among the launch agents and one autostart entry. All five must be reported: a
    // file that cannot be read must not drop out of the result.
    EXPECT_EQ(riskNames(result).size(), 5) << riskNames(result).join(u' ').toStdString();
    for (const RiskItem& risk : result.risks) {
        EXPECT_EQ(risk.label, std::nullopt) << risk.url.toStdString();
        EXPECT_TRUE(risk.arguments.isEmpty()) << risk.url.toStdString();
    }
    // The limit is wide on purpose, so that a slow machine does not fail the test.
    EXPECT_LT(clock.elapsed(), 20000) << "a reader waited on the pipe or read the whole big file";
}

TEST(SecurityScan, MissingAndLinkedFolders)
{
    SecurityTree tree;
    const std::vector<ThreatSignature> pack{test::plainSignature(QStringLiteral("x"), 1, {QStringLiteral("evil")})};
    // A missing folder is passed over without a note.
    QDir(tree.environment.globalDaemonsDir).removeRecursively();
    // A folder that does not exist is normal and differs from one that exists but cannot be
    // listed; only the second kind is noted.
    EXPECT_TRUE(SecurityScanner::scanDetailed(pack, std::nullopt, tree.environment).unreadableDirectories.isEmpty());
    // A folder of the home reached through a link is not listed: it counts as unreadable.
    QDir(tree.environment.userAgentsDir).removeRecursively();
    // This file would match if the link were followed, so the empty risk list below shows that the
    // scan did not go through it.
    tree.write(QStringLiteral("elsewhere/evil.plist"), test::plistBytes(test::launchd(QStringLiteral("evil"), {})));
    ASSERT_EQ(::symlink(QFile::encodeName(tree.path(QStringLiteral("elsewhere"))).constData(),
                        QFile::encodeName(tree.environment.userAgentsDir).constData()),
              0);
    const SecurityScanner::ScanResult result = SecurityScanner::scanDetailed(pack, std::nullopt, tree.environment);
    EXPECT_TRUE(result.risks.isEmpty());
    // The daemons folder is still missing from the step before, so this also confirms that it
    // stays out of the list while the linked folder is in it.
    EXPECT_EQ(result.unreadableDirectories, QStringList{tree.environment.userAgentsDir});
}

TEST(SecurityScan, UnlistableFolderForAnUnprivilegedUser)
{
    // Root is needed for changing to another user, and the change itself is needed because
    // permission bits do not stop root: it could list the closed folder anyway.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to another user";
    SecurityTree tree;
    // Every folder on the way has to be passable for the other user, or the scan would fail higher
    // up and not at the one folder under test. chmod is used because, unlike the mode given at
    // creation, it is not reduced by the umask.
    for (const QString& folder : {tree.root, tree.path(QStringLiteral("home")), tree.path(QStringLiteral("home/Library")),
                                  tree.path(QStringLiteral("home/.config")), tree.path(QStringLiteral("Library")),
                                  tree.path(QStringLiteral("etc")), tree.path(QStringLiteral("etc/xdg"))})
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    for (const PersistenceFolder& folder : tree.environment.persistenceFolders())
        ::chmod(QFile::encodeName(folder.path).constData(), 0755);
    tree.write(QStringLiteral("Library/LaunchAgents/evil.plist"), "x");
    ::chmod(QFile::encodeName(tree.path(QStringLiteral("Library/LaunchAgents/evil.plist"))).constData(), 0644);
    // The closed folder holds a matching file as well. If its content were seen after all, the
    // count would be 2 instead of 1.
    tree.write(QStringLiteral("Library/LaunchDaemons/evil.plist"), "x");
    ::chmod(QFile::encodeName(tree.environment.globalDaemonsDir).constData(), 0700);
    const std::vector<ThreatSignature> pack{test::plainSignature(QStringLiteral("x"), 1, {QStringLiteral("evil")})};
    // Runs in a child process because giving up root cannot be undone. The test process itself
    // keeps its rights for the remaining tests and for removing the tree.
    const int status = test::inChild([&] {
        // The group has to change first: once the user is no longer root, the process may not
        // switch to another group. The codes 100 and 101 lie far above the possible number of
        // risks, so the exit status tells a failed setup from a wrong result.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            return 100;
        const auto result = SecurityScanner::scanDetailed(pack, std::nullopt, tree.environment);
        if (result.unreadableDirectories != QStringList{tree.environment.globalDaemonsDir})
            return 101;
        return int(result.risks.size());
    });
    EXPECT_EQ(status, 1);
}

TEST(SecurityScan, AuthorizedFolders)
{
    const QList<PersistenceFolder> five{{QStringLiteral("/home/u/Library/LaunchAgents"), PersistenceKind::launchd},
                                        {QStringLiteral("/Library/LaunchAgents"), PersistenceKind::launchd},
                                        {QStringLiteral("/Library/LaunchDaemons"), PersistenceKind::launchd},
                                        {QStringLiteral("/home/u/.config/autostart"), PersistenceKind::autostart},
                                        {QStringLiteral("/etc/xdg/autostart"), PersistenceKind::autostart}};
    // kept holds positions in the list above. Roots match by whole path components, so "/Lib" does
    // not cover "/Library"; a trailing slash and ".." are normalized first, and overlapping roots
    // keep a folder once. No roots means no folders, not all of them.
    struct Case {
        QStringList roots;
        QList<int> kept;
    } cases[] = {
        {{QStringLiteral("/home/u")}, {0, 3}},
        {{QStringLiteral("/home/u/")}, {0, 3}},
        {{QStringLiteral("/Library")}, {1, 2}},
        {{QStringLiteral("/Lib")}, {}},
        {{QStringLiteral("/home/u/Library/LaunchAgents"), QStringLiteral("/home/u")}, {0, 3}},
        {{QStringLiteral("/")}, {0, 1, 2, 3, 4}},
        {{QStringLiteral("/etc/xdg/autostart/../autostart")}, {4}},
        {{}, {}},
    };
    // The expected list is built from the same objects, so the kind of each folder is compared
    // along with its path.
    for (const Case& c : cases) {
        QList<PersistenceFolder> expected;
        for (const int i : c.kept)
            expected << five[i];
        EXPECT_EQ(SecurityScanner::authorizedPersistenceDirectories(c.roots, five), expected)
            << c.roots.join(u',').toStdString();
    }
}

// A path must be absolute, lie under an allowed prefix and be outside the protected places. From
// "/tmp/agent" on, each refused path is covered by its own prefix, so the refusal shows that the
// protection outranks what a rule allows.
TEST(RemediationLocation, ProtectedRootsBundlesAndPrefixes)
{
    // The prefix ends at a component boundary: "bin" does not cover "binary". The path with ".."
    // starts with the prefix as text but resolves to "/opt/x", so it has to be resolved before
    // comparing.
    const QStringList vendor{QStringLiteral("/opt/Evil Vendor/bin")};
    struct Case {
        const char* path;
        QStringList prefixes;
        bool safe;
    } cases[] = {
        {"/opt/Evil Vendor/bin/agent", vendor, true},
        {"/opt/Evil Vendor/bin", vendor, true},  // the prefix itself; a folder is refused by the caller
        {"/opt/Evil Vendor/binary", vendor, false},
        {"/opt/Evil Vendor/bin/../../x", vendor, false},
        {"opt/Evil Vendor/bin/agent", vendor, false},
        {"/tmp/agent", {QStringLiteral("/tmp")}, false},
        {"/private/tmp/agent", {QStringLiteral("/private/tmp")}, false},
        {"/usr/local/bin/agent", {QStringLiteral("/usr/local/bin")}, false},
        {"/etc/agent", {QStringLiteral("/etc")}, false},
        {"/var/lib/agent", {QStringLiteral("/var/lib")}, false},
        {"/lib64/agent", {QStringLiteral("/lib64")}, false},
        {"/Applications/Evil.app/Contents/MacOS/Evil", {QStringLiteral("/Applications/Evil.app")}, false},
        {"/Applications/Evil.app/Contents/Resources/helper", {QStringLiteral("/Applications/Evil.app")}, true},
        {"/opt/any", {QStringLiteral("/")}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SecurityScanner::isSafeRemediationURL(QString::fromUtf8(c.path), c.prefixes), c.safe) << c.path;
}

TEST(RemediationLocation, LinksAreJudgedByTheirTargets)
{
    SecurityTree tree;
    const RemovalEnvironment removal = tree.removal();
    // A reference into removal, which therefore has to live as long as the checks below use it.
    // The protected folders are passed in explicitly, so the outcome follows the environment of
    // this tree.
    const QStringList& roots = removal.protectedRoots;
    tree.write(QStringLiteral("vendor/real/agent"), "#!/bin/sh\n");
    tree.write(QStringLiteral("other/agent"), "#!/bin/sh\n");
    QDir().mkpath(tree.path(QStringLiteral("vendor/real/folder")));
    // An allowed prefix that is a link admits programs in its target.
    ASSERT_EQ(::symlink("real", QFile::encodeName(tree.path(QStringLiteral("vendor/linked"))).constData()), 0);
    // A program that is a link is judged by what it points at.
    ASSERT_EQ(::symlink("../other/agent", QFile::encodeName(tree.path(QStringLiteral("vendor/real/outward"))).constData()), 0);
    // A link target is resolved from the folder that holds the link, so this one stands for the
    // agent beside it and remains within the allowed folder.
    ASSERT_EQ(::symlink("agent", QFile::encodeName(tree.path(QStringLiteral("vendor/real/inward"))).constData()), 0);

    RiskItem risk;
    // The only allowed prefix is the link, while most cases name the real folder.
    // "vendor/real/agent" can only be accepted if the prefix is resolved as well as the program.
    risk.remediation = ThreatRemediation{true, {tree.path(QStringLiteral("vendor/linked"))}};
    struct Case {
        const char* program;
        bool removable;
    } cases[] = {
        {"vendor/real/agent", true},
        {"vendor/linked/agent", true},
        {"vendor/real/inward", true},
        {"vendor/real/outward", false},
        {"vendor/real/folder", false},
        {"vendor/real/missing", false},
        {"other/agent", false},
    };
    // The risk is reused and only its program changes, so each outcome depends on the path alone.
    // A folder and a missing file are refused even though they lie under the allowed prefix.
    for (const Case& c : cases) {
        risk.programPath = tree.path(QString::fromUtf8(c.program));
        EXPECT_EQ(risk.removableProgramURL(roots).has_value(), c.removable) << c.program;
    }
    risk.programPath = QStringLiteral("vendor/real/agent");
    EXPECT_EQ(risk.removableProgramURL(roots), std::nullopt) << "a relative program path";
    // Goes back to a path the table accepted, so that each refusal below has a single cause. The
    // flag is cleared before reset() because the remediation must still exist to be changed.
    risk.programPath = tree.path(QStringLiteral("vendor/real/agent"));
    risk.remediation->removeMatchedProgram = false;
    EXPECT_EQ(risk.removableProgramURL(roots), std::nullopt) << "the rule does not allow it";
    risk.remediation.reset();
    EXPECT_EQ(risk.removableProgramURL(roots), std::nullopt) << "no remediation";
}

// A full pack over a full folder: every planted threat found once, every other item passed over.
TEST(SecurityScan, TenThousandSignaturesOverFiveHundredItems)
{
    SecurityTree tree;
    std::vector<ThreatSignature> pack;
    for (int n = 0; n < 10000; ++n) {
        // Padding to five digits keeps one name from being the start of another. Tokens with a dot
        // match anywhere, so an unpadded "com.vendor1" would also hit "com.vendor10.agent" and the
        // expected winners would be wrong.
        const QString vendor = QStringLiteral("vendor%1").arg(n, 5, 10, QLatin1Char('0'));
        // Every third vendor gets an evidence rule of severity 2 and the others plain tokens of
        // severity 1, so both kinds of signature are searched in one large pack and the severity
        // tells which kind was found.
        if (n % 3 == 0)
            pack.push_back(test::evidenceSignature(QStringLiteral("trojan.") + vendor, 2,
                                                   {test::evidence({QStringLiteral("com.") + vendor}, {QStringLiteral("com.") + vendor},
                                                                   {QStringLiteral("/opt/") + vendor + u'/'}, {})}));
        else
            pack.push_back(test::plainSignature(QStringLiteral("adware.") + vendor, 1,
                                                {QStringLiteral("com.") + vendor, vendor + QStringLiteral("helper")}));
    }
    QSet<QString> planted;
    for (int i = 0; i < 500; ++i) {
        // Every twentieth item is a threat, 25 in all. The factor 13 spreads them over the pack
        // from 0 to 480 * 13 = 6240, which stays below 10000, so each has its signature. The other
        // items use a name that no token contains.
        const bool threat = i % 20 == 0;
        const QString vendor = threat ? QStringLiteral("vendor%1").arg(i * 13, 5, 10, QLatin1Char('0'))
                                      : QStringLiteral("example%1").arg(i, 3, 10, QLatin1Char('0'));
        const QString label = QStringLiteral("com.") + vendor + QStringLiteral(".agent");
        tree.write(QStringLiteral("home/Library/LaunchAgents/") + label + QStringLiteral(".plist"),
                   test::plistBytes(test::launchd(label, {QStringLiteral("/opt/") + vendor + QStringLiteral("/run"), QStringLiteral("--x")})));
        if (threat)
            planted.insert(label + QStringLiteral(".plist"));
    }
    const SecurityScanner::ScanResult result = SecurityScanner::scanDetailed(pack, std::nullopt, tree.environment);
    const QStringList found = riskNames(result);
    EXPECT_EQ(QSet<QString>(found.begin(), found.end()), planted);
    // The set comparison above would hide an item reported twice; the plain count catches it.
    EXPECT_EQ(result.risks.size(), planted.size());
    for (const RiskItem& risk : result.risks) {
        // "com.vendor" is 10 characters long, so the five digits start at position 10.
        // "com.vendor00780.agent.plist" gives 780, which is divisible by 3 and so expects severity
        // 2, while 260 expects 1. A change to the label format has to be followed here.
        const int n = risk.url.section(u'/', -1).mid(10, 5).toInt();
        EXPECT_EQ(risk.severity, n % 3 == 0 ? 2 : 1) << risk.url.toStdString();
    }
}
