// The privacy vocabulary, the verified deletion, and the selection with its tri-state groups
// and search.
#include "features/privacy/PrivacyModel.h"
#include "features/privacy/PrivacySelection.h"

#include <gtest/gtest.h>

namespace hl {
namespace {

// An empty title falls back to the key, so most records here are searchable by their key simply
// because it is their title too.
PrivacyRecord rec(Browser browser, PrivacyKind kind, const QString& key, std::int64_t count = 1,
                  std::optional<QString> subtitle = std::nullopt, QString title = {})
{
    return PrivacyRecord{browser, kind, key, title.isEmpty() ? key : title, std::move(subtitle), count};
}

TEST(PrivacyModel, IdentitiesAndValues)
{
    // Raw values are matched exactly: a capital letter or a singular form gives nothing rather
    // than a near match.
    EXPECT_EQ(Browsers::fromRawValue(QStringLiteral("chrome")), Browser::chrome);
    EXPECT_EQ(Browsers::fromRawValue(QStringLiteral("Chrome")), std::nullopt);
    EXPECT_EQ(PrivacyKinds::fromRawValue(QStringLiteral("cookie")), std::nullopt);
    const PrivacyRecord chrome = rec(Browser::chrome, PrivacyKind::history, QStringLiteral("h"));
    // The same site in two browsers must have two ids. The selection is a set of ids, so equal
    // ones would tick both records together.
    const PrivacyRecord edge = rec(Browser::edge, PrivacyKind::history, QStringLiteral("h"));
    EXPECT_EQ(chrome.id(), QStringLiteral("chrome|history|h"));
    EXPECT_NE(chrome.id(), edge.id());
    // An absent subtitle is not an empty one.
    PrivacyRecord empty = chrome;
    // The optional now holds a null QString, where the original holds no value at all. Equality
    // has to look at whether there is a value before looking at the text.
    empty.subtitle = QString();
    EXPECT_NE(chrome, empty);
    // Unequal values may share a hash in general; this asks for more, that the hash also takes in
    // whether a subtitle is present.
    EXPECT_NE(qHash(chrome), qHash(empty));
    EXPECT_EQ(PrivacyBrowserGroup{}.totalCount(), 0);
    // The total adds up the counts inside the records, not the number of records: 12 + 3 = 15 from
    // two of them.
    const PrivacyBrowserGroup group{Browser::chrome,
                                    {PrivacyKindGroup{Browser::chrome, PrivacyKind::history, {rec(Browser::chrome, PrivacyKind::history, QStringLiteral("a"), 12)}},
                                     PrivacyKindGroup{Browser::chrome, PrivacyKind::cookies, {rec(Browser::chrome, PrivacyKind::cookies, QStringLiteral("a"), 3)}}}};
    EXPECT_EQ(group.totalCount(), 15);
}

TEST(PrivacyModel, AnAttemptFilesEveryRecordByWhatIsReadAfterwards)
{
    const PrivacyRecord a = rec(Browser::chrome, PrivacyKind::cookies, QStringLiteral("a"));
    const PrivacyRecord b = rec(Browser::chrome, PrivacyKind::cookies, QStringLiteral("b"));
    const PrivacyRecord a2 = rec(Browser::chrome, PrivacyKind::cookies, QStringLiteral("a"), 4);
    const PrivacyError failure{QStringLiteral("d"), 1, QStringLiteral("m")};
    // The set holds keys, not ids. In "same key, same fate" a and a2 differ in count (1 and 4) but
    // share the key "a", so one remaining key fails both. In "operation fails" the set is empty,
    // as if everything had gone, and the records are filed as failed all the same: an error
    // outweighs the reading.
    struct Case {
        const char* name;
        QList<PrivacyRecord> records;
        bool operationFails;
        std::optional<QSet<QString>> remaining;  // nothing: the reading again fails
        QList<PrivacyRecord> deleted;
        QList<PrivacyRecord> failed;
        bool operationRuns;
    } cases[] = {
        {"nothing to do", {}, true, QSet<QString>{}, {}, {}, false},
        {"all gone", {a, b}, false, QSet<QString>{}, {a, b}, {}, true},
        {"one left", {a, b}, false, QSet<QString>{QStringLiteral("b")}, {a}, {b}, true},
        {"same key, same fate", {a, b, a2}, false, QSet<QString>{QStringLiteral("a")}, {b}, {a, a2}, true},
        {"operation fails", {a, b}, true, QSet<QString>{}, {}, {a, b}, true},
        {"reading again fails", {a, b}, false, std::nullopt, {}, {a, b}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh result for each case, since the lists are compared whole and must not carry over
        // entries from the case before.
        PrivacyDeletionResult result;
        bool ran = false;
        result.attempt(
            c.records, std::chrono::milliseconds(0),
            [&]() -> std::optional<PrivacyError> {
                // Tells whether the operation was called. With no records it must stay false, even
                // though that case has an operation that would fail.
                ran = true;
                return c.operationFails ? std::optional<PrivacyError>(failure) : std::nullopt;
            },
            [&]() -> Fallible<QSet<QString>> {
                // One return type carries either the error or the keys still present, so a reading
                // that failed cannot be mistaken for an empty set, which would mean that all is
                // deleted.
                if (!c.remaining)
                    return failure;
                return *c.remaining;
            });
        EXPECT_EQ(ran, c.operationRuns);
        // Both lists are compared with their order, so records must be filed in the order they
        // were given: a, then a2.
        EXPECT_EQ(result.deleted, c.deleted);
        EXPECT_EQ(result.failed, c.failed);
    }
}

// Members are initialised in the order they are declared, and the groups copy the records, so
// records come first, then kinds, browsers and the tree. Changing h1 in a test would not change
// the copy in the tree.
class Selection : public ::testing::Test {
protected:
    PrivacyRecord h1 = rec(Browser::chrome, PrivacyKind::history, QStringLiteral("news.test"), 40);
    PrivacyRecord h2 = rec(Browser::chrome, PrivacyKind::history, QStringLiteral("mail.test"), 40);
    PrivacyRecord h3 = rec(Browser::chrome, PrivacyKind::history, QStringLiteral("Shop.test"), 40);
    // Same key as h1 under another kind: the ids differ, yet a search for the title finds both.
    PrivacyRecord c1 = rec(Browser::chrome, PrivacyKind::cookies, QStringLiteral("news.test"), 2);
    PrivacyRecord d1 = rec(Browser::safari, PrivacyKind::downloads, QStringLiteral("k1"), 1, QStringLiteral("/Users/u/REPORT.pdf"),
                           QStringLiteral("report.pdf"));
    PrivacyKindGroup history{Browser::chrome, PrivacyKind::history, {h1, h2, h3}};
    PrivacyKindGroup cookies{Browser::chrome, PrivacyKind::cookies, {c1}};
    PrivacyBrowserGroup chrome{Browser::chrome, {history, cookies}};
    PrivacyBrowserGroup safari{Browser::safari, {PrivacyKindGroup{Browser::safari, PrivacyKind::downloads, {d1}}}};
    // Safari stands before Chrome here on purpose of the checks below: tree order and the
    // browsers' fixed order then give different answers.
    QList<PrivacyBrowserGroup> tree{safari, chrome};
};

TEST_F(Selection, GroupsTickAsAWhole)
{
    PrivacySelection s;
    // An empty group has nothing unticked either, but it must read as unchecked, and toggling it
    // must add no id.
    EXPECT_EQ(s.kindState(PrivacyKindGroup{}), TriState::unchecked);
    s.toggleKind(PrivacyKindGroup{});
    EXPECT_TRUE(s.ids.isEmpty());

    // One of three history records, and one of the browser's four.
    s.ids.insert(h2.id());
    EXPECT_EQ(s.kindState(history), TriState::partial);
    EXPECT_EQ(s.browserState(chrome), TriState::partial);
    s.toggleKind(history);  // partial → all
    EXPECT_EQ(s.kindState(history), TriState::checked);
    // History is now full with three, but the cookie record is still unticked, so the browser
    // stands at three of four.
    EXPECT_EQ(s.browserState(chrome), TriState::partial);
    s.toggleBrowser(chrome);
    EXPECT_EQ(s.browserState(chrome), TriState::checked);
    s.toggleBrowser(chrome);  // all → none
    EXPECT_TRUE(s.ids.isEmpty());

    // Ticked in Safari and Chrome: the browsers come in their fixed order, records in tree order.
    s.ids = {d1.id(), c1.id(), QStringLiteral("edge|history|gone.test")};
    // The Edge id belongs to no record in the tree. It stays in the set, yet it adds neither a
    // browser nor a record to these answers.
    EXPECT_EQ(s.browsersWithSelection(tree), (QList<Browser>{Browser::chrome, Browser::safari}));
    EXPECT_EQ(s.selectedRecords(tree), (QList<PrivacyRecord>{d1, c1}));
}

TEST_F(Selection, SearchNarrowsByTitleOrSubtitleAndTogglesOnlyWhatItShows)
{
    // Ids are listed in tree order, Safari first. A query of blanks narrows nothing, and blanks
    // around a word are dropped before the comparison, which ignores case.
    struct Case {
        const char* query;
        QStringList ids;
    } cases[] = {
        {"   ", {d1.id(), h1.id(), h2.id(), h3.id(), c1.id()}},
        {" \tNEWS ", {h1.id(), c1.id()}},
        {"report", {d1.id()}},  // the subtitle holds it in capitals
        {"shop", {h3.id()}},
        {"k1", {}},             // keys are not searched
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        QStringList ids;
        for (const PrivacyBrowserGroup& b : PrivacySelection::filter(tree, QString::fromUtf8(c.query)))
            for (const PrivacyKindGroup& k : b.kinds) {
                // Kinds without a match must be left out, not returned empty, or the screen would
                // show headings over nothing.
                EXPECT_FALSE(k.records.isEmpty());
                for (const PrivacyRecord& r : k.records)
                    ids << r.id();
            }
        EXPECT_EQ(ids, c.ids);
    }
    // Ticking the narrowed browser leaves its hidden records as they were.
    PrivacySelection s;
    s.ids.insert(h2.id());
    // Safari has no match and drops out, so index 0 is Chrome, holding h1 and c1 alone.
    const auto narrowed = PrivacySelection::filter(tree, QStringLiteral("news"));
    s.toggleBrowser(narrowed[0]);
    EXPECT_EQ(s.ids, (QSet<QString>{h1.id(), h2.id(), c1.id()}));
    // Both shown records are ticked now, so this toggle clears them; h2 is not among them and
    // keeps its tick.
    s.toggleBrowser(narrowed[0]);
    EXPECT_EQ(s.ids, QSet<QString>{h2.id()});
    // Still cleaned when hidden.
    EXPECT_EQ(s.selectedRecords(tree), QList<PrivacyRecord>{h2});
}

}  // namespace
}  // namespace hl
