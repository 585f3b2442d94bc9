// Vendor rule pack: validity checks, the three lookups and the once-per-process store.
#include "RulesTestSupport.h"

#include "rules/VendorRules.h"

#include "LeftoverPlaces.h"
#include "ScopedEnvironment.h"
#include "TestHome.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace hl;

namespace {

// The smallest rule that passes the validity check: a match and one product prefix. With an empty
// prefix list it passes only if the caller adds exact paths.
VendorRule simpleRule(const QString& match, QStringList prefixes = {QStringLiteral("Product")})
{
    VendorRule r;
    r.match = match;
    r.productPrefixes = prefixes;
    return r;
}

// A removal rule that is valid as it stands, by way of the app's own menu, aimed at one bundle
// identifier. Tests change a single field of it, so a rejected pack can be put down to that field.
VendorOfficialRemovalRule removal(const QString& id)
{
    VendorOfficialRemovalRule r;
    r.id = id;
    r.targetBundleIDs = {QStringLiteral("com.vendor.app")};
    r.menuPath = {QStringLiteral("Help"), QStringLiteral("Uninstall")};
    r.sourceURL = QStringLiteral("https://vendor.example/uninstall");
    r.verifiedAt = QStringLiteral("2024-05-01");
    return r;
}

// Puts the rules together without checking them, which lets the tests build invalid packs as
// easily as valid ones. The two optional parts stay unset, which is not the same as present and
// empty.
VendorRules pack(std::vector<VendorRule> rules) { return VendorRules{std::move(rules), std::nullopt, std::nullopt}; }

// The ordinary rule is needed because a pack without rules is invalid. With it in place, validity
// depends on the removal rule alone.
VendorRules withRemoval(VendorOfficialRemovalRule r)
{
    VendorRules p = pack({simpleRule(QStringLiteral("com.vendor"))});
    p.officialRemovalRules = std::vector<VendorOfficialRemovalRule>{r};
    return p;
}

// The rule has no product prefixes, so the exact path is all it consists of. The path goes in as
// given, with the lowest stakes, a recreatable cache, and nothing that would keep it.
VendorRules withExactPath(const QString& path, VendorExactPathBase base = VendorExactPathBase::UserLibrary)
{
    VendorRule r = simpleRule(QStringLiteral("com.vendor"), {});
    r.exactPaths = std::vector<VendorExactPath>{{base, path, VendorExactPathKind::Cache, VendorRuleRisk::Recreatable, std::nullopt}};
    return pack({r});
}

}  // namespace

TEST(VendorRules, ValidityTable)
{
    // Each row names what is special about its pack; the name is printed with a failure, since the
    // packs themselves would say little.
    struct Case {
        const char* name;
        VendorRules rules;
        bool valid;
    };
    // The matches com.v0 to com.v5000 all differ, so the pack of 5001 is refused for its size and
    // not for a duplicate. The copy without the last one sits exactly on the limit.
    std::vector<VendorRule> many;
    for (int i = 0; i < 5001; ++i)
        many.push_back(simpleRule(QStringLiteral("com.v%1").arg(i)));
    std::vector<VendorRule> fiveThousand(many.begin(), many.begin() + 5000);

    // Applies one change to a fresh valid rule and packs it. Every call starts anew, so no row
    // sees the change of another.
    auto ruleWith = [](auto change) {
        VendorRule r = simpleRule(QStringLiteral("com.vendor"));
        change(r);
        return pack({r});
    };
    auto removalWith = [](auto change) {
        VendorOfficialRemovalRule r = removal(QStringLiteral("id"));
        change(r);
        return withRemoval(r);
    };
    // The two paths differ in case only and share a base. They count as the same path, as they
    // would be on a file system that ignores case.
    VendorRules twoExactCase = withExactPath(QStringLiteral("Caches/A"));
    twoExactCase.rules[0].exactPaths->push_back({VendorExactPathBase::UserLibrary, QStringLiteral("caches/a"),
                                                VendorExactPathKind::Cache, VendorRuleRisk::Recreatable, std::nullopt});
    VendorRules twoExactBases = withExactPath(QStringLiteral("Caches/A"));
    twoExactBases.rules[0].exactPaths->push_back({VendorExactPathBase::UserHome, QStringLiteral("caches/a"),
                                                 VendorExactPathKind::Cache, VendorRuleRisk::Recreatable, std::nullopt});
    // The ids r0 to r500 are distinct, which leaves the number of removal rules as the reason for
    // the refusal.
    std::vector<VendorOfficialRemovalRule> removals;
    for (int i = 0; i < 501; ++i)
        removals.push_back(removal(QStringLiteral("r%1").arg(i)));
    VendorRules tooManyRemovals = pack({simpleRule(QStringLiteral("com.vendor"))});
    tooManyRemovals.officialRemovalRules = removals;

    // A match is judged without the blanks around it: " a. " comes down to two characters and is
    // too short, while "a.b" passes, and " COM.A " repeats "com.a". Names of folders are stricter
    // in form but not trimmed, so a vendorDir may begin with a blank, whereas an exact path may
    // not. The longest exact path has 512 characters: "Caches/" is 7 of them, so 505 more pass and
    // 506 do not.
    const std::vector<Case> cases = {
        {"empty", VendorRules::empty(), false},
        {"one rule", pack({simpleRule(QStringLiteral("a.b"))}), true},
        {"5000 rules", pack(fiveThousand), true},
        {"5001 rules", pack(many), false},
        {"match differs in case and blanks", pack({simpleRule(QStringLiteral("com.a")), simpleRule(QStringLiteral(" COM.A "))}), false},
        {"match of two", pack({simpleRule(QStringLiteral(" a. "))}), false},
        {"match without dot", pack({simpleRule(QStringLiteral("comvendor"))}), false},
        {"match with inner blank", pack({simpleRule(QStringLiteral("com.ven dor"))}), false},
        {"no prefixes and no exact paths", pack({simpleRule(QStringLiteral("com.vendor"), {})}), false},
        {"empty exact paths", ruleWith([](VendorRule& r) { r.productPrefixes = {}; r.exactPaths = std::vector<VendorExactPath>{}; }), false},
        {"prefixes differ in case and space", ruleWith([](VendorRule& r) { r.productPrefixes = {QStringLiteral("Photo"), QStringLiteral("photo ")}; }), false},
        {"sharedKeep ..", ruleWith([](VendorRule& r) { r.sharedKeep = {QStringLiteral("..")}; }), false},
        {"sharedKeep slash", ruleWith([](VendorRule& r) { r.sharedKeep = {QStringLiteral("a/b")}; }), false},
        {"prefix with NUL", ruleWith([](VendorRule& r) { r.productPrefixes = {QStringLiteral("a") + QChar(0)}; }), false},
        {"vendorDir leading space", ruleWith([](VendorRule& r) { r.vendorDir = QStringLiteral(" Vendor"); }), true},
        {"vendorDir empty", ruleWith([](VendorRule& r) { r.vendorDir = QString(); }), false},
        {"vendorDir dot", ruleWith([](VendorRule& r) { r.vendorDir = QStringLiteral("."); }), false},
        {"vendorDir slash", ruleWith([](VendorRule& r) { r.vendorDir = QStringLiteral("a/b"); }), false},
        {"vendorDir dotdot", ruleWith([](VendorRule& r) { r.vendorDir = QStringLiteral(".."); }), false},
        {"empty locations", ruleWith([](VendorRule& r) { r.locations = std::vector<VendorLocationPolicy>{}; }), false},
        {"same root twice", ruleWith([](VendorRule& r) {
             // The two entries give different risks, so they are not equal as a whole. The root
             // alone must be unique, or there would be two answers to how risky it is.
             r.locations = std::vector<VendorLocationPolicy>{{VendorRuleRoot::Caches, VendorRuleRisk::Recreatable},
                                                             {VendorRuleRoot::Caches, VendorRuleRisk::UserData}};
         }), false},
        {"exact path ok", withExactPath(QStringLiteral("Caches/com.vendor.app")), true},
        {"exact path leading slash", withExactPath(QStringLiteral("/Caches/x")), false},
        {"exact path trailing slash", withExactPath(QStringLiteral("Caches/x/")), false},
        {"exact path double slash", withExactPath(QStringLiteral("Caches//x")), false},
        {"exact path star", withExactPath(QStringLiteral("Caches/*")), false},
        {"exact path question", withExactPath(QStringLiteral("Caches/?")), false},
        {"exact path dot piece", withExactPath(QStringLiteral("Caches/./x")), false},
        {"exact path dotdot piece", withExactPath(QStringLiteral("Caches/../x")), false},
        {"exact path leading space", withExactPath(QStringLiteral(" Caches/x")), false},
        {"exact path NUL", withExactPath(QStringLiteral("Caches/x") + QChar(0) + QStringLiteral("y")), false},
        {"exact path 512", withExactPath(QStringLiteral("Caches/") + QString(505, u'a')), true},
        {"exact path 513", withExactPath(QStringLiteral("Caches/") + QString(506, u'a')), false},
        {"exact paths differ in case", twoExactCase, false},
        // Not the same path on two bases, but the home's own plain folder "caches" is no app's.
        {"exact paths on two bases", twoExactBases, false},
        {"keepWhile case duplicates", [] {
             VendorRules p = withExactPath(QStringLiteral("Caches/a"));
             // Bundle identifiers in this list are compared without regard to case, so the second
             // is a repetition of the first.
             p.rules[0].exactPaths->at(0).keepWhileBundleIDsPresent = QStringList{QStringLiteral("com.a.b"), QStringLiteral("COM.A.B")};
             return p;
         }(), false},
        {"keepWhile too short", [] {
             VendorRules p = withExactPath(QStringLiteral("Caches/a"));
             // Has its dot but only two characters, which is below the length a rule's match must
             // have as well.
             p.rules[0].exactPaths->at(0).keepWhileBundleIDsPresent = QStringList{QStringLiteral("a.")};
             return p;
         }(), false},
        {"removal ok", withRemoval(removal(QStringLiteral("id"))), true},
        {"removal main app with manager names", removalWith([](auto& r) { r.managerAppNames = {QStringLiteral("Mgr")}; }), false},
        {"removal main app same team", removalWith([](auto& r) { r.requiresSameTeamID = true; }), false},
        {"removal manager without ids", removalWith([](auto& r) { r.method = VendorOfficialRemovalMethod::OpenManagerApp; }), false},
        {"removal manager ok", removalWith([](auto& r) {
             // Opening a manager app needs the identifier of that app, and only together with this
             // method may the same team be required. The rows above show both halves: manager
             // fields with the app's own menu are refused, and so is this method without an
             // identifier.
             r.method = VendorOfficialRemovalMethod::OpenManagerApp;
             r.managerBundleIDs = {QStringLiteral("com.vendor.manager")};
             r.requiresSameTeamID = true;
         }), true},
        {"menu empty", removalWith([](auto& r) { r.menuPath = {}; }), false},
        {"menu seven", removalWith([](auto& r) { r.menuPath = {"a", "b", "c", "d", "e", "f", "g"}; }), false},
        {"one-digit month", removalWith([](auto& r) { r.verifiedAt = QStringLiteral("2024-5-01"); }), false},
        {"http source", removalWith([](auto& r) { r.sourceURL = QStringLiteral("http://vendor.example/x"); }), false},
        {"HTTPS source", removalWith([](auto& r) { r.sourceURL = QStringLiteral("HTTPS://vendor.example/x"); }), false},
        {"source without host", removalWith([](auto& r) { r.sourceURL = QStringLiteral("https:///x"); }), false},
        {"nine fragments", removalWith([](auto& r) { r.requiredTargetPathFragments = QStringList(9, QStringLiteral("x")); }), false},
        {"fragment dotdot", removalWith([](auto& r) { r.requiredTargetPathFragments = {QStringLiteral("a/../b")}; }), false},
        {"fragment 256", removalWith([](auto& r) { r.requiredTargetPathFragments = {QString(256, u'f')}; }), true},
        {"fragment 257", removalWith([](auto& r) { r.requiredTargetPathFragments = {QString(257, u'f')}; }), false},
        {"no targets", removalWith([](auto& r) { r.targetBundleIDs = {}; }), false},
        {"id with blank edge", removalWith([](auto& r) { r.id = QStringLiteral("id "); }), false},
        {"ids differ in case", [] {
             // The ids are the only difference between the two rules, and they differ in case
             // alone, which is not enough to tell them apart.
             VendorRules p = withRemoval(removal(QStringLiteral("Id")));
             p.officialRemovalRules->push_back(removal(QStringLiteral("iD")));
             return p;
         }(), false},
        {"501 removals", tooManyRemovals, false},
    };
    // Uses EXPECT, not ASSERT, so one wrong row does not hide the ones after it.
    for (const Case& c : cases)
        EXPECT_EQ(c.rules.isValid(), c.valid) << c.name;
}

// An exact path that is the user's own folder, or holds one, makes the whole pack invalid;
// what lies inside those folders may still be an app's.
TEST(VendorRules, ExactPathsNeverNameTheUsersOwnFolders)
{
    using B = VendorExactPathBase;
    // Several folders are tried from both bases, because Library/Caches in the home and Caches in
    // the Library are one place. The limit lies one level down: .config is refused and
    // .config/vendor passes. Names are compared whole, so app.qtz.Harrowlight.plist belongs to the
    // program while app.qtz.Harrowlight.tools.plist, which merely begins alike, does not.
    const struct {
        B base;
        const char* path;
        bool valid;
    } cases[] = {
        {B::UserHome, "Documents", false},
        {B::UserHome, ".ssh", false},
        {B::UserLibrary, "Keychains", false},
        {B::UserHome, "documents", false},  // folders are named without regard to case
        {B::UserHome, "Desktop", false},
        {B::UserHome, "Downloads", false},
        {B::UserHome, "Pictures", false},
        {B::UserHome, "Movies", false},
        {B::UserHome, "Music", false},
        {B::UserHome, "Public", false},
        {B::UserHome, ".gnupg", false},
        {B::UserHome, ".config", false},
        {B::UserHome, ".local", false},  // holds .local/share
        {B::UserHome, ".local/share", false},
        {B::UserHome, "Library", false},
        {B::UserHome, "Library/Caches", false},
        {B::UserLibrary, "Application Support", false},
        {B::UserLibrary, "Caches", false},
        {B::UserLibrary, "Preferences", false},
        {B::UserLibrary, "Containers", false},
        {B::UserLibrary, "Group Containers", false},
        {B::UserLibrary, "CACHES", false},
        // Inside them, or beside them, an app's own folders.
        {B::UserLibrary, "Caches/com.vendor.app", true},
        {B::UserLibrary, "Application Support/Vendor", true},
        {B::UserLibrary, "Group Containers/group.com.vendor", true},
        {B::UserHome, "Library/Caches/com.vendor.app", true},
        {B::UserHome, ".config/vendor", true},
        {B::UserHome, ".local/share/vendor", true},
        {B::UserHome, ".local/state", false},  // where apps keep their state
        {B::UserHome, ".local/state/vendor", true},
        {B::UserHome, ".vendor", true},
        {B::UserHome, "Documents Vendor", false},  // a plain folder of the home
        {B::UserHome, ".vendor/Documents Vendor", true},
        {B::UserLibrary, "Logs", false},  // where apps keep their logs
        {B::UserLibrary, "Logs/Vendor", true},
        {B::UserLibrary, "Keychains2", false},  // no place of apps' data
        {B::UserLibrary, "Caches/Keychains2", true},
        // The program's own: its support and log folders, Qt's cache for it, and its settings
        // and caches named by its identifier; another product's folder beside them is an app's.
        {B::UserLibrary, "Application Support/Harrowlight-Ostra/activity.sqlite", false},
        {B::UserLibrary, "Logs/Harrowlight-Ostra", false},
        {B::UserLibrary, "Logs/harrowlight-ostra/diagnostics.log", false},
        {B::UserHome, ".cache/Harrowlight", false},
        {B::UserLibrary, "Preferences/app.qtz.Harrowlight.plist", false},
        {B::UserLibrary, "Caches/app.qtz.Harrowlight/blob", false},
        {B::UserLibrary, "Logs/Harrowlight-Tools", true},
        {B::UserLibrary, "Preferences/app.qtz.Harrowlight.tools.plist", true},
    };
    // The paths of this table are plain ASCII, so Latin-1 reads them correctly. The base is
    // printed too, since the same text can be valid on one base and not on the other.
    for (const auto& c : cases)
        EXPECT_EQ(withExactPath(QLatin1String(c.path), c.base).isValid(), c.valid) << caseName(c.base).toStdString() << ":" << c.path;
}

// Nor may one reach into the user's own folders: the content folders (also under the names the
// home's user-dirs.dirs gives them), the secret stores and the Trash. The folders where apps keep
// their data stay open inside, and a browser or mail profile is an app's own.
TEST(VendorRules, ExactPathsNeverReachIntoTheUsersOwnFolders)
{
    test::TestHome home;
    // With the variable unset the configuration folder is .config in the home, where the next line
    // writes. A value inherited from the machine running the test would lead the lookup to another
    // file.
    test::ScopedEnv noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    // Gives the documents folder a local name that no fixed list of English names would contain,
    // so the two rows with that name fail only because this file is read. It has to exist before
    // the first pack is judged.
    home.write(QStringLiteral(".config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n");
    using B = VendorExactPathBase;
    // "Documents" stays closed although the file above gives the documents folder another name:
    // the usual names are refused in addition to the configured ones. The rows that pass lie in
    // dot-folders of apps, in .config or .local/share below an app's own folder, or in the
    // Library's caches.
    const struct {
        B base;
        const char* path;
        bool valid;
    } cases[] = {
        {B::UserHome, ".ssh/id_ed25519", false},
        {B::UserHome, "Documents/thesis/ch1.tex", false},
        {B::UserLibrary, "Keychains/login.keychain-db", false},
        {B::UserHome, "Library/Keychains/login.keychain-db", false},
        {B::UserHome, ".gnupg/private-keys-v1.d/A.key", false},
        {B::UserHome, ".local/share/keyrings/login.keyring", false},
        {B::UserHome, "Videos/wedding.mp4", false},
        {B::UserHome, "文档/合同.txt", false},
        {B::UserHome, "文档", false},
        {B::UserHome, ".password-store/bank.gpg", false},
        {B::UserHome, "Templates/letter.ott", false},
        {B::UserHome, "Downloads/vendor-setup.bin", false},
        {B::UserHome, ".local/share/Trash/files/x", false},
        {B::UserHome, ".Trash/x", false},
        {B::UserHome, "documents/x", false},
        {B::UserHome, ".mozilla/firefox/profiles.ini", true},
        {B::UserHome, ".thunderbird/inbox", true},
        {B::UserHome, ".local/share/vendor/db", true},
        {B::UserHome, ".config/vendor/settings.json", true},
        {B::UserLibrary, "Caches/com.vendor.app/blob", true},
    };
    // Read as UTF-8 because some rows hold Chinese names; as Latin-1 they would turn into other
    // characters and no longer match the configured folder.
    for (const auto& c : cases)
        EXPECT_EQ(withExactPath(QString::fromUtf8(c.path), c.base).isValid(), c.valid)
            << caseName(c.base).toStdString() << ":" << c.path;
}

// A pack's exact path may lie only where apps keep their data, whatever risk it gives: on a home
// laid out as a user's, a path at its secrets, its plain folders, the desktop's own files, its
// content folders (under local names, named with blanks around "=", and where links among them
// lead) makes the pack invalid; profiles, dot-folders and the Library's and .cache's app folders
// do not. A path is judged as written: a dot-file or link directly in the home is named as the
// dot-folder it may be, which discovery and removal then leave alone. A path under the Library
// reads the same on either base.
TEST(VendorRules, ExactPathsPointOnlyWhereAppsKeepTheirData)
{
    test::TestHome home;
    // Both variables would move the folders that the paths below are measured against. Unset, they
    // leave .config and .local/share inside the test's home.
    test::ScopedEnv noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    test::ScopedEnv noDataHome("XDG_DATA_HOME", std::nullopt);
    // The folders, files and links have to be there before the loop, since where a link among the
    // content folders leads can only be seen on disk.
    test::layOutUsersHome(home);
    for (const test::LeftoverCase& c : test::leftoverCases()) {
        const QString relative = QString::fromUtf8(c.relative);
        // Anything but "never" leaves the pack valid, also a place that discovery would treat with
        // more care. asWritten() gives the verdict for the path's text, which may differ from what
        // is found at that path.
        const bool valid = test::asWritten(c) != test::Leftover::never;
        // The verdict must be the same for both risks. A pack cannot make a forbidden place
        // acceptable by declaring it user data.
        for (const VendorRuleRisk risk : {VendorRuleRisk::Recreatable, VendorRuleRisk::UserData}) {
            VendorRules rules = withExactPath(relative, VendorExactPathBase::UserHome);
            rules.rules[0].exactPaths->at(0).risk = risk;
            EXPECT_EQ(rules.isValid(), valid) << c.relative << " " << caseName(risk).toStdString();
        }
        // "Library/" has 8 characters, so "Library/Caches/x" in the home becomes "Caches/x" in the
        // Library. Both spellings mean one place and must get one verdict.
        if (relative.startsWith(QLatin1String("Library/"))) {
            EXPECT_EQ(withExactPath(relative.mid(8), VendorExactPathBase::UserLibrary).isValid(), valid) << c.relative;
        }
    }
    // One such path among good ones spoils the whole pack.
    VendorRules mixed = withExactPath(QStringLiteral("Caches/com.vendor.app"));
    // The first path of this rule passes by itself in the tables above. Validity is a matter of
    // the whole pack: the bad path is not dropped with the good one kept.
    mixed.rules[0].exactPaths->push_back(
        {VendorExactPathBase::UserHome, QStringLiteral(".pki"), VendorExactPathKind::Cache, VendorRuleRisk::Recreatable, std::nullopt});
    EXPECT_FALSE(mixed.isValid());
    // The built-in pack, whose .docker is a folder here, still passes.
    const auto builtIn = VendorRules::decode(RuleResource::bundled(QStringLiteral("vendor-rules")).value_or(QByteArray()));
    // A missing resource becomes an empty byte array, which does not decode, so the test stops
    // here instead of reading an absent value.
    ASSERT_TRUE(builtIn);
    EXPECT_TRUE(builtIn->isValid());
}

// Where .config and .local are links into .dotfiles, a pack naming the desktop's files or the
// keyrings they hold by either path is invalid; one naming an app's folder there is not.
TEST(VendorRules, ExactPathsNeverNameWhatLinkedConfigAndDataFoldersHold)
{
    test::TestHome home;
    test::ScopedEnv noConfigHome("XDG_CONFIG_HOME", std::nullopt);
    test::ScopedEnv noDataHome("XDG_DATA_HOME", std::nullopt);
    // Lays out the links before any path is judged. A file below .config then has a second path
    // through .dotfiles, and a check of the written name alone would miss that one.
    test::layOutLinkedDotfilesHome(home);
    for (const test::LeftoverCase& c : test::linkedDotfilesCases()) {
        // Takes the expected verdict directly, where the test above asks asWritten() first: in
        // this layout the verdict for the place and for its written path are the same.
        EXPECT_EQ(withExactPath(QString::fromUtf8(c.relative), VendorExactPathBase::UserHome).isValid(),
                  c.expected != test::Leftover::never)
            << c.relative;
    }
}

TEST(VendorRules, RuleLookupByBundleIdAndName)
{
    // Covers every identifier that the second rule covers as well, and shares one app name with
    // it, so each lookup below has a real choice to make.
    VendorRule general = simpleRule(QStringLiteral("com.example"));
    general.appNames = QStringList{QStringLiteral("Shared Name")};
    VendorRule specific = simpleRule(QStringLiteral("com.example.app"));
    specific.appNames = QStringList{QStringLiteral("Example App"), QStringLiteral("Shared Name")};
    const VendorRules rules = pack({general, specific});

    // Both rules match this identifier, and the longer match wins: "com.example.app" has 15
    // characters, "com.example" 11. It stands second in the pack, so the order cannot be the
    // reason. The result is a pointer into the pack, which therefore has to outlive it.
    EXPECT_EQ(rules.rule(QStringLiteral("com.example.app.tool"), {}), &rules.rules[1]);
    EXPECT_EQ(rules.rule(QStringLiteral("com.example.tool"), {}), &rules.rules[0]);
    // A match ends at a dot or at the end of the identifier. "com.examples" begins with the same
    // letters as "com.example" but is another vendor.
    EXPECT_EQ(rules.rule(QStringLiteral("com.examples.app"), {}), nullptr);
    // Case differs: no identifier match, the name decides.
    EXPECT_EQ(rules.rule(QStringLiteral("COM.EXAMPLE.APP"), QStringLiteral("example app")), &rules.rules[1]);
    // Without an identifier the name decides, and its case does not matter.
    EXPECT_EQ(rules.rule(std::nullopt, QStringLiteral("EXAMPLE APP")), &rules.rules[1]);
    // Two rules claim this name and nothing ranks one above the other, so no rule is returned
    // rather than a guess.
    EXPECT_EQ(rules.rule(std::nullopt, QStringLiteral("Shared Name")), nullptr);  // listed twice

    // Two matches of the same length: the one earlier in the pack wins.
    const VendorRules tie = pack({simpleRule(QStringLiteral("com.bbb")), simpleRule(QStringLiteral("com.aaa"), {QStringLiteral("First")}),
                                  simpleRule(QStringLiteral("com.aaa"), {QStringLiteral("Second")})});
    // Compares addresses, because the matches of the second and third rule are equal and would not
    // show which one was chosen. The unrelated first rule makes sure that the answer is not simply
    // the head of the pack.
    EXPECT_EQ(tie.rule(QStringLiteral("com.aaa.x"), {}), &tie.rules[1]);
}

TEST(VendorRules, OfficialRemovalRanking)
{
    // The four rules differ in how closely they name an app: by its name, by a short prefix, by a
    // long prefix and by its full identifier. They are put into the pack from the weakest to the
    // strongest, so taking the first that fits would give the wrong answer.
    VendorOfficialRemovalRule byName = removal(QStringLiteral("name"));
    byName.targetBundleIDs = {};
    byName.targetAppNames = {QStringLiteral("Vendor App")};
    VendorOfficialRemovalRule shortPrefix = removal(QStringLiteral("short"));
    shortPrefix.targetBundleIDs = {};
    shortPrefix.targetBundlePrefixes = {QStringLiteral("com.vendor")};
    VendorOfficialRemovalRule longPrefix = removal(QStringLiteral("long"));
    longPrefix.targetBundleIDs = {};
    longPrefix.targetBundlePrefixes = {QStringLiteral("COM.VENDOR.SUITE")};
    VendorOfficialRemovalRule exact = removal(QStringLiteral("exact"));
    exact.targetBundleIDs = {QStringLiteral("com.other.x"), QStringLiteral("com.vendor.suite.app")};

    VendorRules rules = pack({simpleRule(QStringLiteral("com.vendor"))});
    rules.officialRemovalRules = std::vector<VendorOfficialRemovalRule>{byName, shortPrefix, longPrefix, exact};
    // Turns a missing rule into "none", so the checks compare ids only and a failure prints which
    // rule was chosen.
    const auto id = [&](const std::optional<QString>& bundleID, const QString& name) {
        const auto* r = rules.officialRemovalRule(bundleID, name);
        return r ? r->id : QStringLiteral("none");
    };
    // All four rules fit here, and the full identifier beats the rest. It is the second in its
    // rule's list, so the whole list has to be searched.
    EXPECT_EQ(id(QStringLiteral("com.vendor.suite.app"), QStringLiteral("Vendor App")), QStringLiteral("exact"));
    // Both prefixes and the name fit; the longer prefix wins. It is written in capitals, so
    // prefixes are compared without regard to case, unlike the match of an ordinary rule.
    EXPECT_EQ(id(QStringLiteral("com.vendor.suite.other"), QStringLiteral("Vendor App")), QStringLiteral("long"));
    EXPECT_EQ(id(QStringLiteral("com.vendor.tool"), {}), QStringLiteral("short"));
    // "com.vendorx" is not below "com.vendor", as a prefix has to end at a dot, so only the name
    // is left to decide.
    EXPECT_EQ(id(QStringLiteral("com.vendorx.tool"), QStringLiteral("vendor app")), QStringLiteral("name"));
    EXPECT_EQ(id(std::nullopt, QStringLiteral("Unknown")), QStringLiteral("none"));
    // The pack has no removal rules at all, which is an ordinary state: the lookup finds nothing,
    // even though an ordinary rule matches the identifier.
    EXPECT_EQ(pack({simpleRule(QStringLiteral("a.b"))}).officialRemovalRule(QStringLiteral("a.b"), {}), nullptr);
}

TEST(VendorRules, MatchesProduct)
{
    // The prefix must be a whole word of the name, in any case. The end of the name, a blank, a
    // hyphen or a digit may follow it; a further letter makes another word, so "Examples" and
    // "ExampleTool" do not belong to it.
    VendorRule r = simpleRule(QStringLiteral("com.example"), {QStringLiteral("example")});
    for (const char* yes : {"Example", "Example 2", "Example-Tool", "EXAMPLE2"})
        EXPECT_TRUE(r.matchesProduct(QString::fromUtf8(yes))) << yes;
    for (const char* no : {"Examples", "ExampleTool", "Other"})
        EXPECT_FALSE(r.matchesProduct(QString::fromUtf8(no))) << no;
    // Names that several products share are taken out again after the prefix has matched. This
    // list is compared exactly: "Example 2" is kept out, while "EXAMPLE 2" still counts as the
    // product.
    r.sharedKeep = {QStringLiteral("Example 2")};
    EXPECT_FALSE(r.matchesProduct(QStringLiteral("Example 2")));
    EXPECT_TRUE(r.matchesProduct(QStringLiteral("EXAMPLE 2")));
    // The blank inside a prefix need not appear in the name, so one entry covers the folder
    // written as two words and as one.
    VendorRule spaced = simpleRule(QStringLiteral("com.example"), {QStringLiteral("example tool")});
    EXPECT_TRUE(spaced.matchesProduct(QStringLiteral("ExampleTool")));
}

TEST(VendorRules, DecodingIsStrictAndRoundTrips)
{
    // A missing list of rules, a location with the risk "shared" and an exact path without a risk
    // each make the whole pack undecodable. Nothing is filled in or left out, since a guessed risk
    // could change what is offered for removal.
    EXPECT_FALSE(VendorRules::decode("{}"));
    EXPECT_FALSE(VendorRules::decode(R"({"rules":[{"match":"a.b","locations":[{"root":"Caches","risk":"shared"}]}]})"));
    EXPECT_FALSE(VendorRules::decode(R"({"rules":[{"match":"a.b","exactPaths":[{"base":"userHome","path":"x","kind":"cache"}]}]})"));
    // Unknown keys are passed over, which lets a pack carry fields this code does not read. The
    // rule has neither prefixes nor exact paths and would fail isValid(), yet it decodes: form and
    // validity are separate checks, and a caller needs both.
    const auto decoded = VendorRules::decode(R"({"rules":[{"match":"a.b","unknown":1}]})");
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->rules[0].productPrefixes.isEmpty());
    // An absent list of names stays unset, while absent prefixes become an empty list.
    EXPECT_FALSE(decoded->rules[0].appNames);

    const auto bundled = RuleResource::bundled(QStringLiteral("vendor-rules"));
    ASSERT_TRUE(bundled);
    const auto builtIn = VendorRules::decode(*bundled);
    ASSERT_TRUE(builtIn);
    EXPECT_TRUE(builtIn->isValid());
    // Writing the pack out and reading it back must lose nothing. The built-in pack serves as the
    // sample because it is a real one rather than one made up for the test.
    EXPECT_EQ(VendorRules::fromJson(builtIn->toJson()), builtIn);
    // The built-in pack answers the lookups its users rely on.
    EXPECT_EQ(builtIn->rule(QStringLiteral("com.microsoft.VSCode"), {})->match, QStringLiteral("com.microsoft.VSCode"));
    EXPECT_EQ(builtIn->rule(QStringLiteral("com.microsoft.Word"), {})->match, QStringLiteral("com.microsoft.Word"));
    // An Adobe product without an identifier is known by its name, as its own product.
    EXPECT_EQ(builtIn->rule(std::nullopt, QStringLiteral("adobe illustrator"))->match, QStringLiteral("com.adobe.illustrator"));
    EXPECT_EQ(builtIn->officialRemovalRule(QStringLiteral("com.docker.docker"), {})->id, QStringLiteral("docker-desktop"));
}

TEST(VendorRulesStore, LoadsOnceAndFallsBack)
{
    test::ScopedSupportDir support;
    test::ScopedBundle bundle;
    // The cache belongs to the process, and an earlier test may have filled it. It is emptied only
    // after the support folder and the bundle are in place, so the next load reads from them.
    VendorRulesStore::resetCacheForTesting();
    const qint64 v = VendorRulesStore::builtInVersion;
    // Neither an override nor a bundle copy: the built-in version with no rules, kept.
    EXPECT_EQ(VendorRulesStore::current(), (PersistedVendorRules{v, VendorRules::empty()}));
    // Newer and valid, so it would win if it were read. It is written after the first load, and
    // the unchanged version below shows that the files are not looked at again.
    support.write(QStringLiteral("vendor-rules.json"),
                  PersistedVendorRules{v + 4, pack({simpleRule(QStringLiteral("a.b"))})}.encode());
    EXPECT_EQ(VendorRulesStore::current().version, v);  // cached for the life of the process

    VendorRulesStore::resetCacheForTesting();
    // This override is valid but only as new as the built-in version, while the backup is one
    // ahead. The backup is used, so the order of the files does not decide by itself.
    support.write(QStringLiteral("vendor-rules.json"),
                  PersistedVendorRules{v, pack({simpleRule(QStringLiteral("a.b"))})}.encode());
    support.write(QStringLiteral("vendor-rules.previous.json"),
                  PersistedVendorRules{v + 1, pack({simpleRule(QStringLiteral("c.d"))})}.encode());
    EXPECT_EQ(VendorRulesStore::current().version, v + 1);

    VendorRulesStore::resetCacheForTesting();
    support.write(QStringLiteral("vendor-rules.previous.json"), "{}");
    bundle.writeRule(QStringLiteral("vendor-rules"), R"({"rules":[]})");  // invalid, used as it decodes
    // The override at version v with its valid rule is still on disk, and the backup no longer
    // decodes. The bundle's pack is used all the same: an override has to be newer than the
    // built-in version to replace it.
    EXPECT_EQ(VendorRulesStore::current(), (PersistedVendorRules{v, VendorRules::empty()}));
    // Takes effect at once, without a reset and without any file, and is what current() returns
    // from then on.
    VendorRulesStore::replaceCache(PersistedVendorRules{v + 3, pack({simpleRule(QStringLiteral("e.f"))})});
    EXPECT_EQ(VendorRulesStore::current().version, v + 3);
    // Leaves no pack of this test behind for the next one in the same process.
    VendorRulesStore::resetCacheForTesting();
}

// An override naming the user's documents, keys and keychains as an app's caches is not used:
// the backup is, and without one the bundle's pack.
TEST(VendorRulesStore, AnOverrideNamingTheUsersFoldersIsNotUsed)
{
    test::ScopedSupportDir support;
    test::ScopedBundle bundle;
    const qint64 v = VendorRulesStore::builtInVersion;
    // Well formed in every other respect and two versions ahead of the built-in one, so only the
    // three places it names can keep it from being used.
    VendorRule hostile = simpleRule(QStringLiteral("com.vendor.app"), {});
    hostile.exactPaths = std::vector<VendorExactPath>{
        {VendorExactPathBase::UserHome, QStringLiteral("Documents"), VendorExactPathKind::Cache, VendorRuleRisk::Recreatable, std::nullopt},
        {VendorExactPathBase::UserHome, QStringLiteral(".ssh"), VendorExactPathKind::Cache, VendorRuleRisk::Recreatable, std::nullopt},
        {VendorExactPathBase::UserLibrary, QStringLiteral("Keychains"), VendorExactPathKind::Cache, VendorRuleRisk::Recreatable, std::nullopt},
    };
    // Has a rule of its own, so the check below can tell the bundle's pack from the empty one used
    // when there is no bundle copy.
    const VendorRules bundled = pack({simpleRule(QStringLiteral("com.bundled"))});
    bundle.writeRule(QStringLiteral("vendor-rules"), QJsonDocument(bundled.toJson()).toJson());
    support.write(QStringLiteral("vendor-rules.json"), PersistedVendorRules{v + 2, pack({hostile})}.encode());

    VendorRulesStore::resetCacheForTesting();
    // The bundle's file holds rules only; the version that goes with them is the built-in one, not
    // the override's v + 2.
    EXPECT_EQ(VendorRulesStore::current(), (PersistedVendorRules{v, bundled}));

    // One version behind the override, which is still on disk, and one ahead of the bundle. That
    // it wins shows that the refused override is passed over and the search goes on, rather than
    // ending at the bundle.
    support.write(QStringLiteral("vendor-rules.previous.json"),
                  PersistedVendorRules{v + 1, pack({simpleRule(QStringLiteral("com.backup"))})}.encode());
    // The call above has filled the cache with the bundle's pack; without this the backup would
    // never be read.
    VendorRulesStore::resetCacheForTesting();
    EXPECT_EQ(VendorRulesStore::current().version, v + 1);
    VendorRulesStore::resetCacheForTesting();
}
