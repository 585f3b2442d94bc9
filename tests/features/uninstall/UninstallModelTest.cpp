// The uninstall values: JSON form of a leftover, raw values, identities and error texts.
#include "features/uninstall/UninstallModel.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace hl {
namespace {

// Pins the uninstall value types by comparing hand-built values with what their functions give
// back: JSON out and in, raw strings, the disposition table, helper error texts, identity against
// equality, and the folded name key. The sample leftover built here is the shared starting point.
// The JSON tests encode or damage it, and the identity test puts one in a candidate and enlarges
// another. Each call returns a new value, so a change made in one test or table row does not reach
// the next.
AssociatedFile sampleFile()
{
    // The space in the path makes URL encoding visible in the JSON test. userData appears twice
    // because the kind and the data risk are separate enums.
    return {QStringLiteral("/home/u/Library/Application Support/com.example.app"), AssociatedKind::userData, 8192,
            ResidualAttribution::exactBundleID, ResidualDataRisk::userData, ResidualRemovalDisposition::askForUserData};
}

TEST(UninstallModel, AssociatedFileRoundTripsThroughJson)
{
    const AssociatedFile file = sampleFile();
    const QJsonObject json = file.toJson();
    // In memory the field is a plain path, but the JSON holds a file URL, so the space becomes
    // %20.
    EXPECT_EQ(json.value(QStringLiteral("url")).toString(),
              QStringLiteral("file:///home/u/Library/Application%20Support/com.example.app"));
    EXPECT_EQ(json.value(QStringLiteral("disposition")).toString(), QStringLiteral("askForUserData"));
    // toInteger gives 0 for a value that is not a number, so this also fails if the size is stored
    // as text.
    EXPECT_EQ(json.value(QStringLiteral("sizeBytes")).toInteger(), 8192);
    const auto decoded = AssociatedFile::fromJson(json);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, file);

    // Through text too, with a name that needs escaping in both URL and JSON.
    AssociatedFile odd = file;
    // Pasted into a URL unencoded, %41 would decode to A, and # or ? would cut the name short.
    odd.url = QStringLiteral("/home/u/Library/Caches/Tëst\nname %41#?");
    const QByteArray text = QJsonDocument(odd.toJson()).toJson();
    const auto back = AssociatedFile::fromJson(QJsonDocument::fromJson(text).object());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, odd);
}

// Each row spoils one field of an otherwise good record, so a failure points at a single check.
// Decoding must give nothing rather than fall back to a default.
TEST(UninstallModel, AFaultyStoredRecordDoesNotDecode)
{
    struct Case {
        const char* what;
        const char* key;
        QJsonValue value;  // undefined removes the key
    };
    const Case cases[] = {
        {"sizeBytes missing", "sizeBytes", QJsonValue(QJsonValue::Undefined)},
        {"sizeBytes as text", "sizeBytes", QStringLiteral("8192")},
        {"sizeBytes fractional", "sizeBytes", 1.5},
        {"unknown disposition", "disposition", QStringLiteral("delete")},
        {"disposition in other case", "disposition", QStringLiteral("Automatic")},
        {"unknown attribution", "attribution", QStringLiteral("guess")},
        {"unknown risk", "dataRisk", QStringLiteral("none")},
        {"kind missing", "kind", QJsonValue(QJsonValue::Undefined)},
        {"url a bare path", "url", QStringLiteral("/home/u/Library/Caches/x")},
        {"url relative", "url", QStringLiteral("file:Library/Caches/x")},
        {"url of another scheme", "url", QStringLiteral("https://example.com/x")},
        {"url on another host", "url", QStringLiteral("file://server/share/x")},
        {"url whose path names a host", "url", QStringLiteral("file:////server/share/x")},
        {"url not text", "url", 3},
    };
    for (const Case& c : cases) {
        // Starts from a new record each time, so the faults do not add up from row to row.
        QJsonObject json = sampleFile().toJson();
        if (c.value.isUndefined())
            json.remove(QLatin1String(c.key));
        else
            json.insert(QLatin1String(c.key), c.value);
        EXPECT_FALSE(AssociatedFile::fromJson(json)) << c.what;
    }
    EXPECT_FALSE(AssociatedFile::fromJson(QJsonValue(QStringLiteral("x"))));
}

TEST(UninstallModel, RawValuesAreTheCaseNames)
{
    EXPECT_EQ(rawValue(ResidualAttribution::vendorProductRule), QStringLiteral("vendorProductRule"));
    EXPECT_EQ(rawValue(ResidualDataRisk::userData), QStringLiteral("userData"));
    EXPECT_EQ(rawValue(UninstallResidualOrigin::retainedUserData), QStringLiteral("retainedUserData"));
    EXPECT_EQ(privilegedHelperIssueFromRaw(QStringLiteral("applicationLocationRequired")),
              PrivilegedHelperIssue::applicationLocationRequired);
    // "rejected" is a kind of removal error, yet not a helper issue, so the lookup finds nothing.
    EXPECT_FALSE(privilegedHelperIssueFromRaw(QStringLiteral("rejected")));
    EXPECT_FALSE(residualOriginFromRaw(QString()));
}

TEST(UninstallModel, DispositionFollowsAttributionAndRisk)
{
    using A = ResidualAttribution;
    using R = ResidualDataRisk;
    using D = ResidualRemovalDisposition;
    // Neither input decides alone. With exactBundleID, recreatable data is automatic but user data
    // must be asked about. A heuristic match keeps even recreatable data, and a shared risk keeps
    // a file matched by exact app name.
    const struct {
        A attribution;
        R risk;
        D expected;
    } cases[] = {
        {A::appBundle, R::appBundle, D::automatic},      {A::exactBundleID, R::recreatable, D::automatic},
        {A::exactBundleID, R::userData, D::askForUserData}, {A::vendorProductRule, R::settings, D::automatic},
        {A::heuristic, R::recreatable, D::keep},         {A::shared, R::userData, D::keep},
        {A::exactAppName, R::shared, D::keep},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dispositionFor(c.attribution, c.risk), c.expected) << rawValue(c.attribution).toStdString() << " "
                                                                     << rawValue(c.risk).toStdString();
}

TEST(UninstallModel, HelperErrorTexts)
{
    using E = PrivilegedAppRemovalError;
    // A missing domain and a missing code are each replaced by "unknown" on their own, so no
    // domain with code -2 reads unknown:-2.
    const struct {
        E error;
        const char* text;
    } cases[] = {
        {E::failed(std::nullopt, std::nullopt), "Privileged helper failed (unknown:unknown)."},
        {E::failed(QStringLiteral("NSCocoaErrorDomain"), 4), "Privileged helper failed (NSCocoaErrorDomain:4)."},
        {E::failed(std::nullopt, -2), "Privileged helper failed (unknown:-2)."},
        {E::of(E::Kind::approvalRequired), "Privileged helper approval is required."},
        {E::of(E::Kind::applicationLocationRequired), "Harrowlight must be installed in Applications."},
        {E::of(E::Kind::updateRequired), "Privileged helper requires an update."},
        {E::of(E::Kind::unavailable), "Privileged helper is unavailable."},
        {E::of(E::Kind::rejected), "Privileged helper rejected the request."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.errorDescription(), QString::fromUtf8(c.text));
}

TEST(UninstallModel, IdentitiesAndEquality)
{
    // The two differ only in the bundle ID: absent here, present but null below. An optional
    // holding a null string is not equal to an empty optional.
    const InstalledAppInfo none{QStringLiteral("/Applications/Tool.app"), QStringLiteral("Tool"), std::nullopt};
    const InstalledAppInfo empty{QStringLiteral("/Applications/Tool.app"), QStringLiteral("Tool"), QString()};
    EXPECT_NE(none, empty);
    EXPECT_EQ(none.id(), empty.id());
    // Unequal values may share a hash in general. This holds only while the hash tells an absent
    // bundle ID from an empty one.
    EXPECT_NE(qHash(none), qHash(empty));

    const UninstallResidualCandidate a{none, {sampleFile()}, QDateTime::fromSecsSinceEpoch(1), UninstallResidualOrigin::externalUninstall};
    const UninstallResidualCandidate b{none, {}, QDateTime::fromSecsSinceEpoch(2), UninstallResidualOrigin::retainedUserData};
    // Leftovers, date and origin all differ, yet the id is the same, because both candidates are
    // for the same app.
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);

    AssociatedFile bigger = sampleFile();
    bigger.sizeBytes += 1;
    // The size counts for equality but not for identity, so a leftover that has grown keeps its
    // id.
    EXPECT_EQ(bigger.id(), sampleFile().id());
    EXPECT_NE(bigger, sampleFile());
}

TEST(UninstallModel, NameKeyIgnoresCaseAccentsAndPunctuation)
{
    // Space and hyphen both vanish and é folds to e, so the two spellings meet in one key.
    EXPECT_EQ(appNameKey(QStringLiteral("Café Tool")), appNameKey(QStringLiteral("cafe-tool")));
    EXPECT_EQ(appNameKey(QStringLiteral("Foo")), QStringLiteral("foo"));
    // Only the space goes: letters outside Latin and digits stay, which is also why Foo and Foo2
    // remain apart.
    EXPECT_EQ(appNameKey(QStringLiteral("微信 2")), QStringLiteral("微信2"));
    EXPECT_NE(appNameKey(QStringLiteral("Foo")), appNameKey(QStringLiteral("Foo2")));
}

}  // namespace
}  // namespace hl
