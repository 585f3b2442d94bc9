// The outermost of a list of paths: each folder once, and nothing that lies inside a folder
// already kept. Scan roots of several features are reduced by this one rule, whether they are
// held as text (QString) or as raw bytes (std::string).
#pragma once

#include <algorithm>
#include <vector>

namespace hl::OutermostPaths {

// `path` is `folder` or lies inside it: it starts with the folder's path followed by "/". A
// folder ending in "/" (the file-system root) covers every longer path that starts with it.
template <typename Path>
bool isCoveredBy(const Path& path, const Path& folder)
{
    if (path == folder)
        return true;
    const auto n = folder.size();
    if (path.size() <= n || !std::equal(folder.begin(), folder.end(), path.begin()))
        return false;
    return (n > 0 && folder[n - 1] == u'/') || path[n] == u'/';
}

// The paths that neither repeat nor lie inside another one of them, shortest first; paths of
// equal length keep their given order. Paths are compared as given (standardize them first).
template <typename List>
List outermost(List paths)
{
    std::stable_sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    List kept;
    for (auto& path : paths) {
        const bool covered =
            std::any_of(kept.begin(), kept.end(), [&](const auto& folder) { return isCoveredBy(path, folder); });
        if (!covered)
            kept.push_back(std::move(path));
    }
    return kept;
}

}  // namespace hl::OutermostPaths
