// The walk both file finders make over their roots: hidden items, package contents, excluded
// folders and names that are not text take no part; unreadable folders are gathered once each;
// a root reached twice (a link to a folder inside another root) is walked once.
#pragma once

#include "ScanRules.h"
#include "core/TreeWalker.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

struct statx;

namespace hl::ScanWalk {

struct Filter {
    std::unordered_set<std::string> excludedNames;  // UTF-8, compared exactly
    std::vector<std::string> excludedPrefixes;      // a folder equal to one, or below it, is skipped

    static Filter forRules(const ScanRules& rules, ScanFeature feature);
    // Whether the descendants of the folder `name` at `path` are skipped.
    bool excludesFolder(std::string_view name, const std::string& path) const;
};

// One regular file: its path under the root as given, and its statx fields (those asked).
// Called from the walk's workers, possibly at the same time.
using FileVisitor = std::function<void(const std::string& path, const struct statx& stat)>;

struct Options {
    unsigned statxMask = 0;  // fields the visitor needs besides type and size
    int threads = 0;         // as TreeWalk::Options
    const std::atomic<bool>* cancelFlag = nullptr;
};

struct Result {
    QSet<QString> unreadableFolders;  // standardized paths, each once
    bool cancelled = false;
};

// `path` can be written as text and back (invalid UTF-8 cannot).
bool isTextName(std::string_view name);

// The roots' real paths with their given paths: roots reached through a link are walked at
// their real place, only the outermost ones, in `OutermostPaths::outermost` order. A root
// without a real place (missing, a dangling link) is reported unreadable.
struct RealRoot {
    QString given;
    QString real;
};
std::vector<RealRoot> realRoots(const QStringList& roots, QSet<QString>* unreadable);

// Walks every root; folders are entered on other file systems too, as the file manager does.
Result walk(const QStringList& roots, const Filter& filter, const Options& options, const FileVisitor& onFile);

}  // namespace hl::ScanWalk
