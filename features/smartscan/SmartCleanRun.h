// The smart clean's loop: the selected entries one after the other, each by its own policy,
// skipping those whose application still runs, and what each entry left behind.
#pragma once

#include "services/TrashFailure.h"
#include "junk/JunkCatalogModel.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace hl::SmartClean {

struct Result {
    std::int64_t freedBytes = 0;
    std::int64_t movedToTrashBytes = 0;
    int skippedRunningCount = 0;
    QSet<QString> cleanedIDs;
    QHash<QString, std::int64_t> remainingSizes;
    TrashFailureCollector failures;
    // The run was stopped (a quit, a newer run) before it had been through every entry: the
    // entries after the stop were not touched, the one under way may be half gone.
    bool stopped = false;
};

enum class Leftover {
    Gone,           // nothing there, or an empty folder
    Holds,          // a file, or a folder with something in it (hidden names count)
    Unreadable,     // a folder whose listing failed: nobody can say it was emptied
};
// What is at an entry's place after its clean. Never follows a final symbolic link.
Leftover leftoverAt(const QString& path);

struct Hooks {
    // Polled before each entry, inside developer-tool commands and between the files and
    // folders of an entry's removal.
    std::function<bool()> isCancelled = [] { return false; };
    // The entry's path and the fraction done; called at each entry's start and end.
    std::function<void(const QString& path, double fraction)> progress = [](const QString&, double) {};
    // Whether an application the entry names runs at this moment.
    std::function<bool(const JunkEntry&)> isBlocked;
    QString home;
};

// Cleans the entries in order and answers what happened. Never fails to the caller.
Result cleanEntries(const QList<JunkEntry>& entries, const Hooks& hooks);

// Whether the run removed anything: an entry whole, or bytes of one it was stopped inside.
bool removedAnything(const Result& result);

// The activity record's detail: "%@ 项 · 释放 %@" or, with bytes in the Trash, the form with
// "已移入废纸篓 %@", as a stored text (key and arguments joined with U+001F).
QString activityDetail(const Result& result, const std::function<QString(std::int64_t)>& byteText);

// The activity record's status: "已完成" for a run that went through every entry, "部分完成"
// for one that was stopped on the way.
QString activityStatus(const Result& result);

}  // namespace hl::SmartClean
