// The walker's folder bookkeeping that the disk map builds its tree on: every folder given data
// ends exactly once, with 0 when listed, and with a reason when it was not (stopped, another
// file system), whatever the number of workers.
#include "core/TreeWalker.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <string>

#include <dirent.h>

namespace {

struct Folder {
    std::string path;
};

// The walker's workers call make() and done() at the same time, so both take the mutex; the tests
// read the fields only after the walk has returned.
struct Recorder {
    std::mutex mutex;
    // A list for each path, so a folder that ended twice shows as two entries instead of
    // overwriting the first.
    std::map<std::string, std::vector<int>> ends;
    // Held by pointer because the walker keeps the raw addresses, which must not move when the
    // vector grows.
    std::vector<std::unique_ptr<Folder>> folders;

    void* make(const std::string& path)
    {
        std::lock_guard lock(mutex);
        folders.push_back(std::make_unique<Folder>(Folder{path}));
        return folders.back().get();
    }
    void done(void* data, int error)
    {
        std::lock_guard lock(mutex);
        ends[static_cast<Folder*>(data)->path].push_back(error);
    }
};

// Gives data to the root and to each folder met, and records every end. The stop function is asked
// at each entry and may be called from several threads.
hl::TreeWalk::Totals walk(const std::string& root, Recorder& rec, int threads, const std::function<bool()>& stop = {})
{
    hl::TreeWalk::Options options;
    options.threads = threads;
    options.rootData = rec.make(root);
    options.folderDone = [&rec](void* data, int error) { rec.done(data, error); };
    std::atomic<bool> cancel{false};
    options.cancelFlag = &cancel;
    return hl::TreeWalk::walk(root, options, [&](const hl::TreeWalk::Entry& e) {
        if (stop && stop())
            cancel = true;
        auto* parent = static_cast<Folder*>(e.parentData);
        EXPECT_NE(parent, nullptr);
        // Only folders get data, so only they are expected to end; the path is built from the
        // parent's.
        if (e.type == DT_DIR && parent)
            e.childData = rec.make(parent->path + "/" + std::string(e.name));
        // Goes on even once stopped, so the walk ends through the flag alone.
        return hl::TreeWalk::Visit::Continue;
    });
}

}  // namespace

TEST(TreeWalkerFolderDone, EveryFolderEndsOnceWithItsOutcome)
{
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    for (const char* rel : {"a/b/c", "a/d", "e", "f/g/h/i"})
        QDir().mkpath(QString::fromStdString(root + "/" + rel));
    for (int threads : {1, 4}) {
        Recorder rec;
        walk(root, rec, threads);
        // The nine are a, a/b, a/b/c, a/d, e, f, f/g, f/g/h and f/g/h/i.
        EXPECT_EQ(rec.ends.size(), 10u) << threads;  // the root and nine folders
        for (const auto& [path, errors] : rec.ends)
            EXPECT_EQ(errors, std::vector<int>{0}) << path;
    }
    // A missing root ends too, with its errno.
    Recorder missing;
    walk(root + "/nothing", missing, 1);
    ASSERT_EQ(missing.ends.size(), 1u);
    EXPECT_EQ(missing.ends.begin()->second, std::vector<int>{ENOENT});
}

TEST(TreeWalkerFolderDone, AStoppedWalkStillEndsEveryFolderItGaveData)
{
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    for (int i = 0; i < 200; ++i)
        QDir().mkpath(QString::fromStdString(root + "/d" + std::to_string(i) + "/x"));
    for (int threads : {1, 4}) {
        Recorder rec;
        std::atomic<int> seen{0};
        // The 51st entry raises the flag, well before the 400 folders are through; the counter is
        // atomic because four workers share it.
        const auto totals = walk(root, rec, threads, [&] { return ++seen > 50; });
        EXPECT_TRUE(totals.cancelled);
        std::size_t made = rec.folders.size();
        // Paths are unique here, so equal sizes mean that no folder given data was left without an
        // end.
        EXPECT_EQ(rec.ends.size(), made) << threads;
        int cancelled = 0;
        for (const auto& [path, errors] : rec.ends) {
            EXPECT_EQ(errors.size(), 1u) << path;
            cancelled += errors.front() == ECANCELED;
        }
        // Shows that the stop really caught folders still waiting, which end with ECANCELED.
        EXPECT_GT(cancelled, 0);
    }
}
