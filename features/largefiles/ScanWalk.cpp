// The file finders' walk over their roots.
#include "ScanWalk.h"

#include "ScanRootRouting.h"
#include "core/OutermostPaths.h"
#include "core/PackageExtensions.h"

#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <mutex>

namespace hl::ScanWalk {

// Walks a set of roots and hands each accepted regular file to a visitor, under the path the
// caller knows it by. forRules first turns the scan rules into UTF-8 sets; walk then reduces the
// roots with realRoots and runs TreeWalk over them one after another. Its callbacks can run on
// several workers at once, so the shared result is changed under a mutex while they run.
Filter Filter::forRules(const ScanRules& rules, ScanFeature feature)
{
    Filter filter;
    for (const QString& name : rules.excludedDirNames(feature))
        filter.excludedNames.insert(name.toStdString());
    for (const QString& prefix : rules.excludedPathPrefixes(feature))
        filter.excludedPrefixes.push_back(prefix.toStdString());
    return filter;
}

bool Filter::excludesFolder(std::string_view name, const std::string& path) const
{
    if (excludedNames.count(std::string(name)))
        return true;
    for (const std::string& prefix : excludedPrefixes) {
        if (path.size() < prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
            continue;
        // A prefix must end at a component border: "/home/u/Library" excludes itself and
        // "/home/u/Library/Fonts", but not "/home/u/LibraryOld".
        if (path.size() == prefix.size() || path[prefix.size()] == '/')
            return true;
    }
    return false;
}

bool isTextName(std::string_view name)
{
    bool ascii = true;
    for (char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return true;
    const QByteArray raw(name.data(), qsizetype(name.size()));
    // Invalid bytes decode to the replacement character, which encodes to different bytes, so the
    // round trip exposes them.
    return QString::fromUtf8(raw).toUtf8() == raw;
}

std::vector<RealRoot> realRoots(const QStringList& roots, QSet<QString>* unreadable)
{
    QStringList reals;
    std::vector<RealRoot> all;
    for (const QString& root : roots) {
        const QString real = QFileInfo(root).canonicalFilePath();
        if (real.isEmpty() || !QFileInfo(real).isDir()) {
            if (unreadable)
                unreadable->insert(ScanRootRouting::standardized(root));
            continue;
        }
        // Two given paths with the same real place count once, and the first spelling is the one
        // reported.
        if (reals.contains(real))
            continue;
        reals << real;
        all.push_back({ScanRootRouting::standardized(root), real});
    }
    std::vector<RealRoot> kept;
    // Nesting is judged on real paths, so a link to a folder inside another root is dropped here;
    // the inner loop then finds the given spelling again.
    for (const QString& real : OutermostPaths::outermost(reals)) {
        for (const RealRoot& r : all)
            if (r.real == real) {
                kept.push_back(r);
                break;
            }
    }
    return kept;
}

Result walk(const QStringList& roots, const Filter& filter, const Options& options, const FileVisitor& onFile)
{
    Result result;
    std::mutex unreadableMutex;
    auto noteUnreadable = [&](const std::string& path) {
        const QString p = ScanRootRouting::standardized(QString::fromStdString(path));
        std::lock_guard lock(unreadableMutex);
        result.unreadableFolders.insert(p);
    };
    const std::vector<RealRoot> kept = realRoots(roots, &result.unreadableFolders);
    for (const RealRoot& root : kept) {
        // Catches a cancel between roots; one during a walk comes back through totals.cancelled.
        // Either way the unreadable folders gathered so far stay in the result.
        if (options.cancelFlag && options.cancelFlag->load()) {
            result.cancelled = true;
            break;
        }
        const std::string real = root.real.toStdString();
        const std::string given = root.given.toStdString();
        // Paths are reported under the root as the caller named it.
        auto shown = [&](std::string path) {
            if (real != given)
                path.replace(0, real.size(), given);
            return path;
        };
        TreeWalk::Options walkOptions;
        walkOptions.threads = options.threads;
        // Type and size are requested whatever the caller asks for, since the visitor is promised
        // both.
        walkOptions.statxMask = options.statxMask | STATX_TYPE | STATX_SIZE;
        walkOptions.skipHidden = true;
        walkOptions.crossDevices = true;
        walkOptions.cancelFlag = options.cancelFlag;
        walkOptions.onUnreadableFolder = [&](const std::string& path, int) { noteUnreadable(shown(path)); };
        const TreeWalk::Totals totals = TreeWalk::walk(real, walkOptions, [&](const TreeWalk::Entry& entry) {
            // Comes first because the later steps turn paths into QString, where such a name could
            // not be turned back.
            if (!isTextName(entry.name))
                return TreeWalk::Visit::SkipChildren;
            if (entry.type == DT_DIR) {
                if (entry.statError) {
                    noteUnreadable(shown(entry.path()));
                    return TreeWalk::Visit::SkipChildren;
                }
                if (PackageExtensions::isPackageName(entry.name))
                    return TreeWalk::Visit::SkipChildren;
                // The prefixes are spelled from the home path, not its real place, so the shown
                // path is compared; with home reached through a link, the real path would match
                // none of them.
                if (filter.excludesFolder(entry.name, shown(entry.path())))
                    return TreeWalk::Visit::SkipChildren;
                return TreeWalk::Visit::Continue;
            }
            // Links, sockets and other special items are passed over, as is a file that has no
            // stat data; neither is noted as unreadable.
            if (entry.type == DT_REG && entry.stat)
                onFile(shown(entry.path()), *entry.stat);
            return TreeWalk::Visit::Continue;
        });
        if (totals.cancelled) {
            result.cancelled = true;
            break;
        }
    }
    return result;
}

}  // namespace hl::ScanWalk
