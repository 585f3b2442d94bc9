// The duplicate finder: walk, size buckets, partial digests, full digests, groups.
#include "DuplicateFinder.h"

#include "ScanRootRouting.h"
#include "core/PosixIO.h"
#include "core/UserPaths.h"

#include <QFile>

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstring>
#include <tuple>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace hl::DuplicateFinder {

namespace {

using Digest = std::array<unsigned char, 32>;

struct Candidate {
    std::string path;
    std::int64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;
    // Filled by the hashing phases.
    bool failed = false;
    Digest partial{};  // a quick mix of the head, not a SHA-256

    Digest full{};
};

const EVP_MD* sha256()
{
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

inline std::uint64_t load64(const unsigned char* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline std::uint64_t mix64(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// A quick 128-bit mix of a head, several times faster than SHA-256. It only sorts heads into
// candidates: a collision costs a needless full read, and the whole content's SHA-256 decides.
Digest quickDigest(const unsigned char* data, std::size_t n)
{
    std::uint64_t lane[4] = {0x9e3779b97f4a7c15ULL, 0xbf58476d1ce4e5b9ULL, 0x94d049bb133111ebULL, 0x2545f4914f6cdd1dULL};
    static constexpr std::uint64_t k[4] = {0x87c37b91114253d5ULL, 0x4cf5ad432745937fULL, 0x52dce729da3ed7b3ULL,
                                           0x38495ab5c6a1f3e7ULL};
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        for (int l = 0; l < 4; ++l) {
            lane[l] = (lane[l] ^ load64(data + i + 8 * l)) * k[l];
            lane[l] ^= lane[l] >> 29;
        }
    }
    unsigned char tail[32] = {};
    std::memcpy(tail, data + i, n - i);
    for (int l = 0; l < 4; ++l)
        lane[l] = mix64(lane[l] ^ load64(tail + 8 * l) ^ (std::uint64_t(n) * k[l]));
    const std::uint64_t a = mix64(lane[0] ^ ((lane[2] << 17) | (lane[2] >> 47)));
    const std::uint64_t b = mix64(lane[1] ^ ((lane[3] << 31) | (lane[3] >> 33)));
    Digest d{};
    std::memcpy(d.data(), &a, 8);
    std::memcpy(d.data() + 8, &b, 8);
    return d;
}

int threadCount(int asked)
{
    if (asked > 0)
        return asked;
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

// Opens the candidate again and checks it is still the regular file the walk met: a file
// swapped for a link, a pipe or another file is not read (and a pipe cannot hang the read).
PosixIO::UniqueFd openSame(const Candidate& c, const Options& options)
{
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    PosixIO::UniqueFd fd(options.open ? options.open(c.path.c_str(), flags) : ::open(c.path.c_str(), flags));
    if (!fd.valid())
        return fd;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || std::uint64_t(st.st_dev) != c.device
        || std::uint64_t(st.st_ino) != c.inode || std::int64_t(st.st_size) != c.size)
        return PosixIO::UniqueFd();
    // O_NONBLOCK only kept a swapped-in pipe from hanging the open; a regular file's reads
    // ignore it.
    return fd;
}

void partialDigest(Candidate& c, const Options& options)
{
    PosixIO::UniqueFd fd = openSame(c, options);
    if (!fd.valid()) {
        c.failed = true;
        return;
    }
    // Up to 64 KiB or the end, however the reads come back; one buffer per worker, since a
    // fresh one per file costs more than the read.
    thread_local std::vector<unsigned char> head(static_cast<std::size_t>(partialBytes));
    // The head of the walked size: the open just checked the size, and a file that grows
    // later is caught by the full read, which must end at exactly that size.
    const std::size_t want = std::size_t(std::min(c.size, partialBytes));
    std::size_t got = 0;
    while (got < want) {
        const ssize_t n = ::read(fd.get(), head.data() + got, want - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            c.failed = true;
            return;
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    // A file that shrank since the walk is no longer the walked one.
    if (got != want) {
        c.failed = true;
        return;
    }
    c.partial = quickDigest(head.data(), got);
}

void fullDigest(Candidate& c, const Options& options, std::vector<char>& buffer)
{
    PosixIO::UniqueFd fd = openSame(c, options);
    if (!fd.valid()) {
        c.failed = true;
        return;
    }
    if (c.size > chunkBytes)
        ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || !EVP_DigestInit_ex(ctx.get(), sha256(), nullptr)) {
        c.failed = true;
        return;
    }
    std::int64_t total = 0;
    for (;;) {
        // A superseded scan lets go of a huge file at once; its results are dropped anyway.
        if (options.cancelFlag && options.cancelFlag->load(std::memory_order_relaxed)) {
            c.failed = true;
            return;
        }
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            c.failed = true;
            return;
        }
        if (n == 0)
            break;
        total += n;
        // Growing while read: not the file whose size put it in this bucket.
        if (total > c.size) {
            c.failed = true;
            return;
        }
        EVP_DigestUpdate(ctx.get(), buffer.data(), std::size_t(n));
    }
    unsigned int length = 0;
    if (total != c.size || !EVP_DigestFinal_ex(ctx.get(), c.full.data(), &length))
        c.failed = true;
}

bool cancelled(const Options& options)
{
    return options.cancelFlag && options.cancelFlag->load(std::memory_order_relaxed);
}

// Runs `job(i)` for i in [0, n) on `threads` workers.
template <typename Job>
void parallelFor(std::size_t n, int threads, Job job)
{
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < n; i = next++)
            job(i);
    };
    const int count = int(std::min<std::size_t>(std::size_t(threads), n));
    if (count <= 1) {
        work();
        return;
    }
    std::vector<std::thread> pool;
    for (int t = 0; t < count; ++t)
        pool.emplace_back(work);
    for (std::thread& t : pool)
        t.join();
}

struct DigestHash {
    std::size_t operator()(const Digest& d) const
    {
        std::size_t h;
        std::memcpy(&h, d.data(), sizeof h);
        return h;
    }
};

// The groups of `members` (indices into candidates) by `field`, in member order, only those of
// at least two.
template <typename Field>
std::vector<std::vector<std::size_t>> groupBy(const std::vector<std::size_t>& members, const std::vector<Candidate>& all,
                                              Field field)
{
    std::unordered_map<Digest, std::size_t, DigestHash> index;
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t m : members) {
        const Candidate& c = all[m];
        if (c.failed)
            continue;
        const Digest& d = field(c);
        auto [it, inserted] = index.try_emplace(d, groups.size());
        if (inserted)
            groups.emplace_back();
        groups[it->second].push_back(m);
    }
    groups.erase(std::remove_if(groups.begin(), groups.end(), [](const auto& g) { return g.size() < 2; }), groups.end());
    return groups;
}

}  // namespace

QString hex(const unsigned char* bytes, int length)
{
    static const char digits[] = "0123456789abcdef";
    QString out(length * 2, Qt::Uninitialized);
    for (int i = 0; i < length; ++i) {
        out[2 * i] = QLatin1Char(digits[bytes[i] >> 4]);
        out[2 * i + 1] = QLatin1Char(digits[bytes[i] & 0xf]);
    }
    return out;
}

std::optional<QString> contentDigest(const QString& path)
{
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    Candidate c;
    c.path = native.toStdString();
    c.size = st.st_size;
    c.device = st.st_dev;
    c.inode = st.st_ino;
    std::vector<char> buffer(static_cast<std::size_t>(chunkBytes));
    fullDigest(c, Options(), buffer);
    if (c.failed)
        return std::nullopt;
    return hex(c.full.data(), 32);
}

ScanResult scan(const ScanRules& rules, const std::optional<QStringList>& authorizedRoots, std::int64_t minSize,
                const Emit& onGroup, const Options& options)
{
    const QStringList roots = authorizedRoots && !authorizedRoots->isEmpty()
        ? ScanRootRouting::duplicateScanRoots(*authorizedRoots, UserPaths::home())
        : ScanRules::contentDirectories();
    return scanRoots(roots, ScanWalk::Filter::forRules(rules, ScanFeature::duplicates), minSize, onGroup, options);
}

ScanResult scanRoots(const QStringList& roots, const ScanWalk::Filter& filter, std::int64_t minSize, const Emit& onGroup,
                     const Options& options)
{
    ScanResult result;
    const int threads = threadCount(options.threads);

    // Walk: every candidate of at least minSize bytes with one link.
    // Gathered by the walk's workers into shards of their own, so they seldom meet at a lock.
    struct Shard {
        std::mutex mutex;
        std::vector<Candidate> found;
    };
    std::array<Shard, 16> shards;
    std::atomic<int> hardLinks{0};
    ScanWalk::Options walkOptions;
    walkOptions.statxMask = STATX_INO | STATX_NLINK | STATX_MTIME | STATX_CTIME;
    walkOptions.threads = threads;
    walkOptions.cancelFlag = options.cancelFlag;
    const ScanWalk::Result walked = ScanWalk::walk(roots, filter, walkOptions, [&](const std::string& path, const struct statx& stx) {
        const auto size = std::int64_t(stx.stx_size);
        if (size < minSize)
            return;
        if ((stx.stx_mask & STATX_NLINK) && stx.stx_nlink > 1) {
            ++hardLinks;
            return;
        }
        Candidate c;
        c.path = path;
        c.size = size;
        c.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
        c.inode = stx.stx_ino;
        c.mtimeNs = std::int64_t(stx.stx_mtime.tv_sec) * 1'000'000'000 + stx.stx_mtime.tv_nsec;
        c.ctimeNs = std::int64_t(stx.stx_ctime.tv_sec) * 1'000'000'000 + stx.stx_ctime.tv_nsec;
        Shard& shard = shards[std::hash<std::thread::id>{}(std::this_thread::get_id()) % shards.size()];
        std::lock_guard lock(shard.mutex);
        shard.found.push_back(std::move(c));
    });
    std::vector<Candidate> candidates;
    for (Shard& shard : shards)
        std::move(shard.found.begin(), shard.found.end(), std::back_inserter(candidates));
    result.unreadableDirectoryCount = int(walked.unreadableFolders.size());
    result.skippedHardLinkCount = hardLinks.load();
    if (walked.cancelled || cancelled(options))
        return result;

    // One path per file: a folder reached twice (a bind mount, a linked folder) must not make
    // one file look like two copies, since trashing either would trash the only one.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return std::tie(a.device, a.inode, a.path) < std::tie(b.device, b.inode, b.path);
    });
    candidates.erase(std::unique(candidates.begin(), candidates.end(),
                                 [](const Candidate& a, const Candidate& b) { return a.device == b.device && a.inode == b.inode; }),
                     candidates.end());

    // Size buckets of at least two, largest size first so the biggest groups show first.
    std::map<std::int64_t, std::vector<std::size_t>, std::greater<>> bySize;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        bySize[candidates[i].size].push_back(i);
    std::vector<std::pair<std::int64_t, std::vector<std::size_t>>> buckets;
    for (auto& [size, members] : bySize)
        if (members.size() >= 2)
            buckets.emplace_back(size, std::move(members));
    bySize.clear();

    // Partial digests of every file that shares its size with another.
    std::vector<std::size_t> toHead;
    for (const auto& bucket : buckets)
        toHead.insert(toHead.end(), bucket.second.begin(), bucket.second.end());
    parallelFor(toHead.size(), threads, [&](std::size_t i) {
        if (!cancelled(options))
            partialDigest(candidates[toHead[i]], options);
    });
    if (cancelled(options))
        return result;

    // Full digests, bucket by bucket; each bucket's groups go out as soon as its files are read.
    struct Pending {
        std::vector<std::vector<std::size_t>> partialGroups;
        std::atomic<std::size_t> left{0};
    };
    std::vector<std::unique_ptr<Pending>> pending;
    std::vector<std::pair<std::size_t, std::size_t>> fullJobs;  // (bucket, candidate)
    std::mutex readyMutex;
    std::condition_variable readyCv;
    std::deque<std::size_t> ready;
    for (std::size_t b = 0; b < buckets.size(); ++b) {
        auto p = std::make_unique<Pending>();
        p->partialGroups = groupBy(buckets[b].second, candidates, [](const Candidate& c) -> const Digest& { return c.partial; });
        std::size_t jobs = 0;
        for (const auto& g : p->partialGroups)
            for (std::size_t m : g) {
                fullJobs.emplace_back(b, m);
                ++jobs;
            }
        p->left = jobs;
        if (jobs == 0 && !p->partialGroups.empty())
            ready.push_back(b);
        pending.push_back(std::move(p));
    }
    std::size_t outstanding = 0;
    for (const auto& p : pending)
        if (!p->partialGroups.empty())
            ++outstanding;

    std::atomic<std::size_t> nextJob{0};
    auto worker = [&] {
        std::vector<char> buffer(static_cast<std::size_t>(chunkBytes));
        for (std::size_t j = nextJob++; j < fullJobs.size(); j = nextJob++) {
            const auto [b, m] = fullJobs[j];
            if (!cancelled(options))
                fullDigest(candidates[m], options, buffer);
            if (pending[b]->left.fetch_sub(1) == 1) {
                std::lock_guard lock(readyMutex);
                ready.push_back(b);
                readyCv.notify_one();
            }
        }
    };
    std::vector<std::thread> pool;
    const int workers = int(std::min<std::size_t>(std::size_t(threads), fullJobs.size()));
    for (int t = 0; t < workers; ++t)
        pool.emplace_back(worker);

    // Emitting stays on the caller's thread, one group at a time.
    while (outstanding > 0) {
        std::size_t b;
        {
            std::unique_lock lock(readyMutex);
            readyCv.wait(lock, [&] { return !ready.empty(); });
            b = ready.front();
            ready.pop_front();
        }
        --outstanding;
        if (cancelled(options))
            continue;  // the workers drain without reading; nothing more goes out
        for (const auto& partialGroup : pending[b]->partialGroups) {
            for (const auto& members : groupBy(partialGroup, candidates, [](const Candidate& c) -> const Digest& { return c.full; })) {
                DuplicateGroup group;
                group.perFileBytes = buckets[b].first;
                group.id = hex(candidates[members.front()].full.data(), 32);
                for (std::size_t m : members) {
                    const Candidate& c = candidates[m];
                    DuplicateFileRef ref;
                    ref.url = QString::fromStdString(c.path);
                    ref.sizeBytes = c.size;
                    ref.tildePath = UserPaths::abbreviated(ref.url);
                    ref.device = c.device;
                    ref.inode = c.inode;
                    ref.mtimeNs = c.mtimeNs;
                    ref.ctimeNs = c.ctimeNs;
                    group.files << ref;
                }
                std::stable_sort(group.files.begin(), group.files.end(),
                                 [](const DuplicateFileRef& a, const DuplicateFileRef& b) { return a.url < b.url; });
                if (onGroup)
                    onGroup(group);
            }
        }
    }
    for (std::thread& t : pool)
        t.join();
    return result;
}

}  // namespace hl::DuplicateFinder
