// The ticked records of the privacy tree, kept by record id, with the tick state of every
// browser and kind row, whole-group toggles, and the search that narrows what is shown.
#pragma once

#include "PrivacyModel.h"

#include <QList>
#include <QSet>
#include <QString>

namespace hl {

enum class TriState { unchecked, partial, checked };

struct PrivacySelection {
    QSet<QString> ids;

    TriState browserState(const PrivacyBrowserGroup& group) const;
    TriState kindState(const PrivacyKindGroup& group) const;
    // A group not fully ticked becomes fully ticked; a fully ticked one is cleared. Only the
    // records of the group given (as the search narrowed it) change.
    void toggleKind(const PrivacyKindGroup& group);
    void toggleBrowser(const PrivacyBrowserGroup& group);
    // The ticked records among `groups`, in tree order.
    QList<PrivacyRecord> selectedRecords(const QList<PrivacyBrowserGroup>& groups) const;
    // The browsers owning a ticked record, in the order chrome, edge, brave, safari.
    QList<Browser> browsersWithSelection(const QList<PrivacyBrowserGroup>& groups) const;

    // The tree narrowed to the records whose title or subtitle holds the query (trimmed of
    // blanks and tabs, any case); empty kinds and browsers drop out. A blank query changes
    // nothing.
    static QList<PrivacyBrowserGroup> filter(const QList<PrivacyBrowserGroup>& groups, const QString& query);

private:
    TriState state(const QStringList& recordIds) const;
};

}  // namespace hl
