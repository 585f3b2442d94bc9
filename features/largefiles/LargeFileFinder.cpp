/*
 * Walks the requested roots and turns each file of at least the threshold size into a listing,
 * which leaves in small batches through the request's callback. scan builds the filters, splits
 * the roots into two groups and runs one walk per group; both walks share one callback, one
 * pending batch and one mutex. The callback measures a file, has describe build its entry and its
 * cloud state, then appends the entry under the lock. What remains after the last walk is
 * delivered as a shorter batch.
 */
#include "LargeFileFinder.h"

#include "ScanWalk.h"
#include "core/FileKind.h"
#include "core/UserPaths.h"

#include <mutex>
#include <string>

#include <sys/stat.h>

namespace hl {

namespace ICloudFileStates {

ICloudFileState from(const platform::CloudItemValues& values)
{
    if (!values.isUbiquitous)
        return ICloudFileState::notInICloud;
    if (values.downloadingStatus != platform::CloudDownloadingStatus::current)
        return ICloudFileState::cloudOnly;
    // An unknown upload state counts as not uploaded, so a file is offered for eviction only when
    // the cloud confirms it holds the content.
    return values.isUploaded.value_or(false) ? ICloudFileState::downloadedUploaded
                                             : ICloudFileState::downloadedNotUploaded;
}

QString rawValue(ICloudFileState state)
{
    switch (state) {
    case ICloudFileState::notInICloud:
        return QStringLiteral("notInICloud");
    case ICloudFileState::downloadedUploaded:
        return QStringLiteral("downloadedUploaded");
    case ICloudFileState::downloadedNotUploaded:
        return QStringLiteral("downloadedNotUploaded");
    case ICloudFileState::cloudOnly:
        return QStringLiteral("cloudOnly");
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can point
    // out a new state left unhandled.
    return QStringLiteral("notInICloud");
}

}  // namespace ICloudFileStates

namespace LargeFileFinder {

LargeFile describe(const QString& path, std::int64_t sizeBytes, const platform::CloudFileState& cloud)
{
    LargeFile file;
    file.path = path;
    // "/home/u/big.iso" has its last slash at 7: name "big.iso", parent "/home/u". For "/big.iso"
    // the slash is at 0 and the parent must be "/", since left(0) would be empty.
    const qsizetype slash = path.lastIndexOf(u'/');
    file.name = slash < 0 ? path : path.mid(slash + 1);
    const QString parent = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    file.parentDisplay = UserPaths::abbreviated(parent);
    file.sizeBytes = sizeBytes;
    file.kind = FileKind::label(path);
    if (const auto values = cloud.values(path))
        file.iCloud = ICloudFileStates::from(*values);
    return file;
}

std::int64_t scan(const Request& request)
{
    const std::shared_ptr<platform::CloudFileState> cloud =
        request.cloud ? request.cloud : platform::systemCloudFileState();
    ScanWalk::Filter filter;
    for (const QString& name : request.noiseDirNames)
        filter.excludedNames.insert(name.toStdString());
    for (const QString& prefix : request.excludedPathPrefixes)
        filter.excludedPrefixes.push_back(prefix.toStdString());
    // The batch in the making; delivery happens under the same lock, so batches leave in the
    // order their files were found.
    std::mutex batchMutex;
    QList<LargeFile> batch;
    auto isCancelled = [&] { return request.cancelled && request.cancelled->load(std::memory_order_relaxed); };

    ScanWalk::Options options;
    options.threads = request.threads;
    options.statxMask = STATX_SIZE | STATX_BLOCKS;
    options.cancelFlag = request.cancelled;
    const auto onFile = [&](const std::string& path, const struct statx& stx) {
        // A filesystem may leave the size unset, so the mask decides; the fallback is allocated
        // blocks of 512 bytes. 97,656 blocks give 49,999,872 and are skipped, 97,657 give
        // 50,000,384 and are listed.
        const std::int64_t size = (stx.stx_mask & STATX_SIZE) ? std::int64_t(stx.stx_size)
                                  : (stx.stx_mask & STATX_BLOCKS) ? std::int64_t(stx.stx_blocks) * 512
                                                                  : 0;
        if (size < thresholdBytes)
            return;
        // Built before the lock is taken, so a slow cloud lookup doesn't hold up other walker
        // threads.
        LargeFile file = describe(QString::fromStdString(path), size, *cloud);
        std::lock_guard lock(batchMutex);
        if (isCancelled())
            return;
        batch.append(std::move(file));
        if (batch.size() >= batchSize && request.deliver) {
            QList<LargeFile> full;
            full.swap(batch);
            request.deliver(std::move(full));
        }
    };

    // The home folder's Library is hidden from this walk as it is from the file manager at
    // home: system data and app data are not the user's files. A cloud drive root below it is
    // walked as a root of its own, where the rule has nothing to hide.
    const QString library = request.home.isEmpty() ? QString() : request.home + QStringLiteral("/Library");
    QStringList outside, inside;
    // The added slash keeps a sibling such as "/home/u/LibraryOld" out of the inside group.
    for (const QString& root : request.roots)
        (!library.isEmpty() && (root == library || root.startsWith(library + u'/')) ? inside : outside) << root;
    ScanWalk::Filter homeFilter = filter;
    if (!library.isEmpty())
        homeFilter.excludedPrefixes.push_back(library.toStdString());
    std::int64_t unreadable = 0;
    for (const auto& [roots, rootFilter] : {std::pair{outside, &homeFilter}, std::pair{inside, &filter}}) {
        if (roots.isEmpty() || isCancelled())
            continue;
        unreadable += ScanWalk::walk(roots, *rootFilter, options, onFile).unreadableFolders.size();
    }
    // A batch may span both walks: 7 files outside and 4 inside leave as 5, 5 and this last 1.
    std::lock_guard lock(batchMutex);
    if (!isCancelled() && !batch.isEmpty() && request.deliver) {
        QList<LargeFile> rest;
        rest.swap(batch);
        request.deliver(std::move(rest));
    }
    return unreadable;
}

}  // namespace LargeFileFinder
}  // namespace hl
