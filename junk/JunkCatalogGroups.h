// The fixed group table and the steps of the catalog build past the caches: developer
// leftovers, firmware, installers, old Trash items, mail attachment copies and downloads.
#pragma once

#include "JunkCatalog.h"

namespace hl::JunkCatalogGroups {

struct Context {
    QString home;
    QDateTime now;
    JunkCatalog::AuthorizationTest isAuthorized;
    std::optional<QStringList> limitedTo;
    bool includeDeepUserCaches = false;
    JunkCatalog::BuildOptions options;
};

// A group's id, category, name and description, without entries.
JunkItem group(const QString& id);
const QStringList& groupOrder();

QList<JunkEntry> xcodeFolders(const Context& context);
QList<JunkEntry> xcodeArchives(const Context& context);
QList<JunkEntry> developerCaches(const Context& context);
QList<JunkEntry> firmware(const Context& context);
QList<JunkEntry> macOSInstallers(const Context& context);
QList<JunkEntry> oldTrashItems(const Context& context);
QList<JunkEntry> mailAttachmentCopies(const Context& context);

struct Downloads {
    QList<JunkEntry> installers;
    QList<JunkEntry> archives;
    QList<JunkEntry> screenshots;
};
QStringList downloadRoots(const Context& context);
Downloads downloads(const Context& context);

}  // namespace hl::JunkCatalogGroups
