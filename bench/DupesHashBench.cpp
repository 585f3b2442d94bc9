// Full-content hashing of the duplicate finder on one thread, from the page cache: bytes per
// second per core (goal: at least 1.2 GB/s).
#include "features/largefiles/DuplicateFinder.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

namespace {

void FullContentDigest(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/content.bin");
    const qint64 size = state.range(0);
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the fixture");
            return;
        }
        std::mt19937_64 random(7);
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (qint64 written = 0; written < size; written += chunk.size()) {
            for (qsizetype i = 0; i + 8 <= chunk.size(); i += 8) {
                const std::uint64_t v = random();
                std::memcpy(chunk.data() + i, &v, 8);
            }
            f.write(chunk.constData(), std::min<qint64>(chunk.size(), size - written));
        }
    }
    benchmark::DoNotOptimize(hl::DuplicateFinder::contentDigest(path));  // into the page cache
    for (auto _ : state)
        benchmark::DoNotOptimize(hl::DuplicateFinder::contentDigest(path));
    state.SetBytesProcessed(state.iterations() * size);
}

}  // namespace

BENCHMARK(FullContentDigest)->Arg(256 << 20)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
