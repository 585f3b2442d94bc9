// The large-file finder's engine: one walk per root that lists every regular file of at least
// 50,000,000 bytes (logical size), leaving out hidden items, the home folder's Library, package
// contents and the noise folders, and hands what it finds on in batches of five.
#pragma once

#include "LargeFile.h"

#include <QList>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace hl::LargeFileFinder {

inline constexpr std::int64_t thresholdBytes = 50'000'000;
inline constexpr int batchSize = 5;

struct Request {
    QStringList roots;
    QString home;                 // its Library folder counts as hidden
    QSet<QString> noiseDirNames;  // folders whose contents are skipped, by exact name
    QStringList excludedPathPrefixes;
    std::shared_ptr<platform::CloudFileState> cloud;  // the system's when unset
    const std::atomic<bool>* cancelled = nullptr;
    // Receives each full batch and, at the end, the rest; called one at a time, in the order
    // found, never after cancellation was seen.
    std::function<void(QList<LargeFile>)> deliver;
    int threads = 0;  // the walker's choice when 0
};

// The number of folders that could not be read (each counted once; a root that cannot be
// opened counts as one).
std::int64_t scan(const Request& request);

// The listing of one found file: its folder written with "~" for the home folder, its kind
// and its cloud state.
LargeFile describe(const QString& path, std::int64_t sizeBytes, const platform::CloudFileState& cloud);

}  // namespace hl::LargeFileFinder
