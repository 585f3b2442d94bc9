// Threat signature pack: whole-pack validity, program prefixes and the reader's fallbacks.
#include "RulesTestSupport.h"

#include "rules/ThreatSignatures.h"

#include <gtest/gtest.h>

using namespace hl;

namespace {

// Checks which threat packs count as valid, which paths may serve as removal prefixes, and which
// pack SignatureStore::current() picks. The helpers build a small valid signature that rests on
// match tokens and one that rests on evidence, and the tables mostly change a single property so
// that the verdict can be traced to it. The store test writes versioned files into a temporary
// support directory and reads them back, moving from the built-in pack to an override and then to
// the previous file.
ThreatSignature plain(const QString& id)
{
    ThreatSignature s;
    s.id = id;
    s.name = QStringLiteral("Name");
    s.category = QStringLiteral("adware");
    s.severity = 1;
    s.match = {QStringLiteral("com.bad.agent")};
    return s;
}

// Match is emptied so that the evidence alone has to carry the signature. The https reference
// belongs to it, since evidence without references makes a pack invalid.
ThreatSignature withEvidence(qint64 severity, ThreatEvidence e)
{
    ThreatSignature s = plain(QStringLiteral("e"));
    s.severity = severity;
    s.match = {};
    s.evidence = std::vector<ThreatEvidence>{e};
    s.references = QStringList{QStringLiteral("https://research.example/threat")};
    return s;
}

// Two lists are filled, a label and a program path. That meets the default minimum, which a single
// list does not, and is specific enough for severity 2.
ThreatEvidence strongEvidence()
{
    ThreatEvidence e;
    e.labels = {QStringLiteral("com.bad.agent")};
    e.programPaths = {QStringLiteral("/Library/Bad/agent")};
    return e;
}

}  // namespace

TEST(ThreatSignatures, ValidityTable)
{
    struct Case {
        const char* name;
        std::vector<ThreatSignature> pack;
        bool valid;
    };
    // Applies one change to a valid signature and wraps it in a pack. The parameter is auto
    // because each row passes a lambda of its own type.
    auto one = [](auto change) {
        ThreatSignature s = plain(QStringLiteral("a"));
        change(s);
        return std::vector<ThreatSignature>{s};
    };
    // The ids run from "0" to "9999" and are all different, because repeated ids would make the
    // pack invalid for another reason than its size. The "x" added below cannot clash with a
    // number either.
    std::vector<ThreatSignature> tenThousand;
    for (int i = 0; i < 10'000; ++i)
        tenThousand.push_back(plain(QString::number(i)));
    std::vector<ThreatSignature> tooMany = tenThousand;
    tooMany.push_back(plain(QStringLiteral("x")));
    ThreatEvidence single;
    single.labels = {QStringLiteral("com.bad.agent")};
    ThreatEvidence vague = strongEvidence();
    // Fills the same two lists as the strong evidence, so the number of lists is not the problem;
    // the bare words are just not specific enough for severity 2.
    vague.labels = {QStringLiteral("badword")};
    vague.programPaths = {QStringLiteral("otherword")};

    // Ids and tokens are judged after trimming: " ABC " repeats "abc", " abc " counts as 3
    // characters and is refused, " abcd " counts as 4 and passes. Severity 2 needs evidence, and
    // references are checked even on a signature that has none. Asking for removal requires at
    // least one allowed prefix, while an entry without removal may leave the list empty.
    const std::vector<Case> cases = {
        {"empty", {}, false},
        {"one plain", one([](auto&) {}), true},
        {"10000", tenThousand, true},
        {"10001", tooMany, false},
        {"ids differ in case and blanks", {plain(QStringLiteral("abc")), plain(QStringLiteral(" ABC "))}, false},
        {"severity 0", one([](auto& s) { s.severity = 0; }), false},
        {"severity 3", one([](auto& s) { s.severity = 3; }), false},
        {"severity 2 plain", one([](auto& s) { s.severity = 2; }), false},
        {"token of 3", one([](auto& s) { s.match = {QStringLiteral("abc")}; }), false},
        {"token of 3 after trim", one([](auto& s) { s.match = {QStringLiteral(" abc ")}; }), false},
        {"token of 4 in blanks", one([](auto& s) { s.match = {QStringLiteral(" abcd ")}; }), true},
        {"blank name", one([](auto& s) { s.name = QStringLiteral(" "); }), false},
        {"no match no evidence", one([](auto& s) { s.match = {}; }), false},
        {"evidence without references", [] { auto s = withEvidence(1, strongEvidence()); s.references.reset(); return std::vector{s}; }(), false},
        {"evidence with empty references", [] { auto s = withEvidence(1, strongEvidence()); s.references = QStringList{}; return std::vector{s}; }(), false},
        {"http reference", [] { auto s = withEvidence(1, strongEvidence()); s.references = QStringList{QStringLiteral("http://x.example/a")}; return std::vector{s}; }(), false},
        {"reference without host", one([](auto& s) { s.references = QStringList{QStringLiteral("https:///a")}; }), false},
        {"severity 2 strong", {withEvidence(2, strongEvidence())}, true},
        {"single list with default minimum", {withEvidence(1, single)}, false},
        {"severity 2 without specific indicator", {withEvidence(2, vague)}, false},
        {"removal prefix too short", one([](auto& s) { s.remediation = ThreatRemediation{true, {QStringLiteral("/Applications/Bad.app")}}; }), false},
        {"removal prefix ok", one([](auto& s) { s.remediation = ThreatRemediation{true, {QStringLiteral("/Library/Application Support/Bad")}}; }), true},
        {"removal without prefixes", one([](auto& s) { s.remediation = ThreatRemediation{true, {}}; }), false},
        {"no removal, no prefixes", one([](auto& s) { s.remediation = ThreatRemediation{false, {}}; }), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isValidThreatLibrary(c.pack), c.valid) << c.name;
}

TEST(ThreatSignatures, ProgramPrefixes)
{
    struct Case {
        const char* prefix;
        bool allowed;
    };
    // Two parts, as in "/Library/Application Support", are too few, while "/Users/Shared/x" with
    // three is enough. "/private/var/tmp" is refused in spite of its three parts, and a closing
    // slash or a "." step does not get it through. Paths with ".." are refused, wherever it
    // stands.
    const Case cases[] = {{"/Library/Application Support/Vendor", true}, {"/private/var/tmp", false},
                          {"/private/var/tmp/", false},                  {"/private/./var/tmp", false},
                          {"/Applications/Bad.app", false},              {"relative/a/b", false},
                          {"/a/b/../c", false},                          {"/a/b/c/..", false},
                          {"/Library/Application Support", false},       {"/Users/Shared/x", true}};
    for (const Case& c : cases)
        EXPECT_EQ(isAllowedProgramPrefix(QString::fromUtf8(c.prefix)), c.allowed) << c.prefix;
}

TEST(SignatureStore, FallbacksAndBuiltInPack)
{
    test::ScopedSupportDir support;
    // Read while the support directory is still empty, so this is the built-in pack that later
    // answers are compared with.
    const PersistedSignatures builtIn = SignatureStore::current();
    const qint64 v = SignatureStore::builtInVersion;
    EXPECT_EQ(builtIn.version, v);
    EXPECT_TRUE(isValidThreatLibrary(builtIn.signatures));

    // An override has to be newer than the built-in pack; at the same version it loses. Both
    // versions are v, so only comparing the signatures shows which pack was read.
    support.write(QStringLiteral("threat-signatures.json"), PersistedSignatures{v, {plain(QStringLiteral("a"))}}.encode());
    EXPECT_EQ(SignatureStore::current().version, v);
    EXPECT_EQ(SignatureStore::current().signatures, builtIn.signatures);
    support.write(QStringLiteral("threat-signatures.json"), PersistedSignatures{v + 1, {plain(QStringLiteral("a"))}}.encode());
    EXPECT_EQ(SignatureStore::current(), (PersistedSignatures{v + 1, {plain(QStringLiteral("a"))}}));

    test::ScopedBundle emptyBundle;  // a missing built-in pack does not hide a valid override
    EXPECT_EQ(SignatureStore::current().version, v + 1);
    // The newest file has the highest version but an empty pack, which is invalid, so the previous
    // file is used. Its id "b" tells it apart from the "a" that was stored under the same version
    // v + 1.
    support.write(QStringLiteral("threat-signatures.json"), PersistedSignatures{v + 2, {}}.encode());
    support.write(QStringLiteral("threat-signatures.previous.json"), PersistedSignatures{v + 1, {plain(QStringLiteral("b"))}}.encode());
    EXPECT_EQ(SignatureStore::current().signatures[0].id, QStringLiteral("b"));
    // Now neither file is usable and the bundle is empty, which leaves the built-in version number
    // with no signatures.
    support.write(QStringLiteral("threat-signatures.previous.json"), "[]");
    EXPECT_EQ(SignatureStore::current(), (PersistedSignatures{v, {}}));
}
