// Ticks, group states and the search of the privacy tree.
#include "PrivacySelection.h"

namespace hl {
namespace {

// Holds the ticks as one flat set of record ids and derives everything else from it. Browsers and
// kinds have no tick of their own: their state is counted from the ids of the records they are
// passed with, and toggling them adds or removes those ids. The set is turned back into records by
// walking a tree, and the search makes a narrowed tree whose records keep their ids, so ticks hold
// across it.
QStringList idsOf(const PrivacyKindGroup& group)
{
    QStringList ids;
    ids.reserve(group.records.size());
    for (const PrivacyRecord& record : group.records)
        ids << record.id();
    return ids;
}

QStringList idsOf(const PrivacyBrowserGroup& group)
{
    QStringList ids;
    for (const PrivacyKindGroup& kind : group.kinds)
        ids << idsOf(kind);
    return ids;
}

// Blanks and tabs, not line breaks, as the search field trims.
QString trimmedQuery(const QString& query)
{
    // The category covers the no-break space and the ideographic space U+3000 as well as the plain
    // one; a line break is a control character and stays.
    auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype start = 0, end = query.size();
    while (start < end && blank(query[start]))
        ++start;
    while (end > start && blank(query[end - 1]))
        --end;
    return query.mid(start, end - start);
}

}  // namespace

// Of 3 ids, none ticked gives unchecked, 2 give partial and 3 give checked. An empty list is
// unchecked.
TriState PrivacySelection::state(const QStringList& recordIds) const
{
    if (recordIds.isEmpty())
        return TriState::unchecked;
    qsizetype ticked = 0;
    for (const QString& id : recordIds)
        if (ids.contains(id))
            ++ticked;
    if (ticked == 0)
        return TriState::unchecked;
    return ticked == recordIds.size() ? TriState::checked : TriState::partial;
}

TriState PrivacySelection::browserState(const PrivacyBrowserGroup& group) const { return state(idsOf(group)); }

TriState PrivacySelection::kindState(const PrivacyKindGroup& group) const { return state(idsOf(group)); }

// A partly ticked group becomes fully ticked; only a full one is cleared. Just the ids of the
// passed group change, so a narrowed group leaves the ticks of its missing records alone.
void PrivacySelection::toggleKind(const PrivacyKindGroup& group)
{
    const QStringList all = idsOf(group);
    if (state(all) == TriState::checked) {
        for (const QString& id : all)
            ids.remove(id);
    } else {
        for (const QString& id : all)
            ids.insert(id);
    }
}

void PrivacySelection::toggleBrowser(const PrivacyBrowserGroup& group)
{
    // Taken over all kinds at once: with one kind full and another empty the browser is partial,
    // so this ticks the rest.
    const QStringList all = idsOf(group);
    if (state(all) == TriState::checked) {
        for (const QString& id : all)
            ids.remove(id);
    } else {
        for (const QString& id : all)
            ids.insert(id);
    }
}

QList<PrivacyRecord> PrivacySelection::selectedRecords(const QList<PrivacyBrowserGroup>& groups) const
{
    // The result follows the tree's order, not that of ticking, and a ticked id that is not in the
    // given groups yields nothing.
    QList<PrivacyRecord> records;
    for (const PrivacyBrowserGroup& browser : groups)
        for (const PrivacyKindGroup& kind : browser.kinds)
            for (const PrivacyRecord& record : kind.records)
                if (ids.contains(record.id()))
                    records << record;
    return records;
}

QList<Browser> PrivacySelection::browsersWithSelection(const QList<PrivacyBrowserGroup>& groups) const
{
    // The set has no dependable order; walking Browsers::all() afterwards gives the fixed one,
    // each browser once.
    QSet<Browser> owners;
    for (const PrivacyRecord& record : selectedRecords(groups))
        owners.insert(record.browser);
    QList<Browser> ordered;
    for (Browser browser : Browsers::all())
        if (owners.contains(browser))
            ordered << browser;
    return ordered;
}

QList<PrivacyBrowserGroup> PrivacySelection::filter(const QList<PrivacyBrowserGroup>& groups, const QString& query)
{
    const QString needle = trimmedQuery(query).toLower();
    // A query of blanks alone is no search and hands back the groups unchanged.
    if (needle.isEmpty())
        return groups;
    QList<PrivacyBrowserGroup> narrowed;
    for (const PrivacyBrowserGroup& browser : groups) {
        PrivacyBrowserGroup keptBrowser{browser.browser, {}};
        for (const PrivacyKindGroup& kind : browser.kinds) {
            PrivacyKindGroup keptKind{kind.browser, kind.kind, {}};
            // Only titles and subtitles are searched, as plain text in lower case on both sides;
            // the name of a browser or the label of a kind does not match by itself.
            for (const PrivacyRecord& record : kind.records)
                if (record.title.toLower().contains(needle)
                    || (record.subtitle && record.subtitle->toLower().contains(needle)))
                    keptKind.records << record;
            if (!keptKind.records.isEmpty())
                keptBrowser.kinds << keptKind;
        }
        // Kinds and browsers without a match drop out, so positions in the narrowed tree differ
        // from those in the full one.
        if (!keptBrowser.kinds.isEmpty())
            narrowed << keptBrowser;
    }
    return narrowed;
}

}  // namespace hl
