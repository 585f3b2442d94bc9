// A set of (device, inode)-like pairs that many walker threads fill at once: totals count a
// hard-linked file, or a shared clone extent, only the first time any thread meets it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_set>
#include <utility>

namespace hl {

class InodeSet {
public:
    // True when the pair was not in the set yet.
    bool insert(std::uint64_t dev, std::uint64_t ino)
    {
        // Sharded so threads seldom meet at one lock.
        const std::size_t h = std::hash<std::uint64_t>()(ino * 0x9E3779B97F4A7C15ull ^ dev);
        Shard& s = m_shards[h % shardCount];
        std::lock_guard lock(s.mutex);
        return s.seen.insert({dev, ino}).second;
    }

private:
    struct PairHash {
        std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& p) const
        {
            return std::hash<std::uint64_t>()(p.second * 31 + p.first);
        }
    };
    struct Shard {
        std::mutex mutex;
        std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, PairHash> seen;
    };
    static constexpr std::size_t shardCount = 64;
    Shard m_shards[shardCount];
};

}  // namespace hl
