// The render core's worker pools: the round trip of an empty job with 16 workers, and a
// compute-bound per-pixel job of uneven cost on 1 to 16 workers (the speed-up of the render's
// image jobs rests on it). Wall-clock time: the owner thread only waits.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <thread>
#include <vector>

#include "korvel/core/ksi/error_diffusion.h"
#include "korvel/core/runtime/region_pool.h"
#include "korvel/core/runtime/task_pool.h"
#include "korvel/core/runtime/thread_control.h"
#include "korvel/core/runtime/thread_pool.h"
#include "korvel/core/runtime/thread_pool_old.h"
#include "korvel/core/vantor/cpu/thread.h"

namespace {

using namespace hl::korvel;

constexpr uint32_t kWorkers = 16;

// A pixel's work: an LCG chain whose length depends on the pixel, heavier in the top rows and
// on one pixel in seven, as shading cost varies across an image.
inline uint32_t pixelWork(uint32_t x, uint32_t y) {
    uint32_t rounds = 200 + (y < 64 ? 1600 : 0) + ((x + y) % 7 == 0 ? 2400 : 0);
    uint32_t h = x * 73856093u ^ y * 19349663u;
    for (uint32_t i = 0; i < rounds; ++i) h = h * 1664525u + 1013904223u;
    return h;
}

constexpr uint2 kImage{256, 256};

// Processor time of the calling thread, in ns: summed over the workers it shows how much the
// division and stealing add to the work itself, whatever else the machine runs.
uint64_t threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

void reportCpu(benchmark::State& state, uint64_t cpuNs) {
    state.counters["worker_cpu_ms"] =
        benchmark::Counter(double(cpuNs) / 1e6 / double(state.iterations()));
}

void BM_ThreadPoolEmptyJob(benchmark::State& state) {
    ThreadPool pool;
    pool.start(kWorkers, false);
    for (auto _ : state) pool.run([](Thread&) {}, true);
}
BENCHMARK(BM_ThreadPoolEmptyJob)->UseRealTime();

void BM_RegionPoolEmptyJob(benchmark::State& state) {
    ThreadRegionPoolT<ThreadRegion> pool;
    pool.create(kWorkers);
    for (auto _ : state) pool.runVector(kWorkers, [](ThreadRegion&) {});
}
BENCHMARK(BM_RegionPoolEmptyJob)->UseRealTime();

// The render threads' iteration: one start signal per thread and one wake of the driver by the
// last thread to finish, with the threads staying inside their looping job.
void BM_RenderThreadsEmptyIteration(benchmark::State& state) {
    using RenderThread = vantor::cpu::Thread;
    ThreadRegionPoolT<RenderThread> pool;
    pool.create(uint32_t(state.range(0)), true);
    pool.runLooping(
        [](RenderThread& t) {
            while (t.finishBlock()) {
            }
        },
        true);
    for (auto _ : state) {
        pool.startIteration();
        pool.wait();
    }
}
BENCHMARK(BM_RenderThreadsEmptyIteration)->Arg(1)->Arg(kWorkers)->UseRealTime();

struct EmptyWorker : ThreadImageOld {
    void run() override {}
};
class EmptyOldPool : public ThreadPoolOld<EmptyWorker> {
public:
    ~EmptyOldPool() override { stopAndJoin(); }

protected:
    void work(EmptyWorker&) override {}
};

void BM_ThreadPoolOldEmptyJob(benchmark::State& state) {
    EmptyOldPool pool;
    pool.start(kWorkers);
    for (auto _ : state) pool.dispatch(true);
}
BENCHMARK(BM_ThreadPoolOldEmptyJob)->UseRealTime();

// The task pool starts and joins its threads on every step.
void BM_TaskPoolEmptyStep(benchmark::State& state) {
    TaskPool pool;
    for (auto _ : state) {
        pool.splitRows(kWorkers, {0, 0}, {1, kWorkers});
        pool.startWorkers([](TaskPool::Worker&) {});
        pool.waitDone();
        pool.joinAll();
    }
}
BENCHMARK(BM_TaskPoolEmptyStep)->UseRealTime();

// The same pixels in a plain loop on the calling thread: the pools' cost at one worker.
void BM_SerialUnevenPixels(benchmark::State& state) {
    uint32_t sink = 0;
    uint64_t cpu = 0;
    for (auto _ : state) {
        const uint64_t start = threadCpuNs();
        for (uint32_t y = 0; y < kImage.y; ++y)
            for (uint32_t x = 0; x < kImage.x; ++x) sink += pixelWork(x, y);
        cpu += threadCpuNs() - start;
    }
    benchmark::DoNotOptimize(sink);
    reportCpu(state, cpu);
    state.SetItemsProcessed(state.iterations() * kImage.x * kImage.y);
}
BENCHMARK(BM_SerialUnevenPixels)->UseRealTime()->Unit(benchmark::kMillisecond);

// The image job as the render's image passes run it: pixels in shares, halving steals.
void BM_RegionPoolUnevenPixels(benchmark::State& state) {
    ThreadRegionPoolT<ThreadRegion> pool;
    pool.create(static_cast<uint32_t>(state.range(0)));
    std::atomic<uint32_t> sink{0};
    std::atomic<uint64_t> cpu{0};
    for (auto _ : state) {
        pool.run({0, 0}, kImage, false, [&](ThreadRegion& w) {
            const uint64_t start = threadCpuNs();
            uint32_t local = 0;
            do local += pixelWork(w.pixel.x, w.pixel.y);
            while (w.advance());
            sink.fetch_add(local, std::memory_order_relaxed);
            cpu.fetch_add(threadCpuNs() - start, std::memory_order_relaxed);
        });
    }
    benchmark::DoNotOptimize(sink.load());
    reportCpu(state, cpu.load());
    state.SetItemsProcessed(state.iterations() * kImage.x * kImage.y);
}
BENCHMARK(BM_RegionPoolUnevenPixels)
    ->RangeMultiplier(2)
    ->Range(1, 16)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The scene build's pool with a job that takes rows from a shared counter.
void BM_ThreadPoolUnevenPixels(benchmark::State& state) {
    ThreadPool pool;
    pool.start(static_cast<uint32_t>(state.range(0)), false);
    std::atomic<uint32_t> sink{0};
    std::atomic<uint64_t> cpu{0};
    for (auto _ : state) {
        std::atomic<uint32_t> nextRow{0};
        pool.run(
            [&](Thread&) {
                const uint64_t start = threadCpuNs();
                uint32_t local = 0;
                for (uint32_t y = nextRow.fetch_add(1); y < kImage.y; y = nextRow.fetch_add(1))
                    for (uint32_t x = 0; x < kImage.x; ++x) local += pixelWork(x, y);
                sink.fetch_add(local, std::memory_order_relaxed);
                cpu.fetch_add(threadCpuNs() - start, std::memory_order_relaxed);
            },
            true);
    }
    benchmark::DoNotOptimize(sink.load());
    reportCpu(state, cpu.load());
    state.SetItemsProcessed(state.iterations() * kImage.x * kImage.y);
}
BENCHMARK(BM_ThreadPoolUnevenPixels)
    ->RangeMultiplier(2)
    ->Range(1, 16)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A posted image's 8-bit conversion (512 x 512, by bands) while `state.range(0)` threads at the
// lowest priority keep the processors busy, as render threads do during an iteration: the
// owner, at the priority of the solver's driver, waits for the pool's 16 workers.
void BM_RegionPoolDitherBesideBusyThreads(benchmark::State& state) {
    const uint32_t busy = uint32_t(state.range(0));
    constexpr uint32_t kSide = 512;
    Vector2d<float3> image;
    Vector2d<Rgba8> out;
    if (!image.create({kSide, kSide}) || !out.create({kSide, kSide})) {
        state.SkipWithError("cannot allocate the images");
        return;
    }
    for (uint32_t i = 0; i < kSide * kSide; ++i)
        image.data[i] = {float(i % 509) / 508.0f, 0.5f, float((i * 7) % 31) / 30.0f};
    ThreadRegionPoolT<ThreadRegion> pool;
    pool.create(kWorkers);
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> sink{0};
    std::vector<std::thread> spinners;
    for (uint32_t i = 0; i < busy; ++i) {
        spinners.emplace_back([&] {
            setThreadPriorityLowest();
            uint32_t h = 1;
            while (!stop.load(std::memory_order_relaxed))
                for (int k = 0; k < 4096; ++k) h = h * 1664525u + 1013904223u;
            sink.fetch_add(h);
        });
    }
    setThreadPriorityBelowNormal();
    for (auto _ : state) {
        pool.run({0, 0}, {kSide, kSide}, true, [&](ThreadRegion& w) {
            diffuseRgbRows(image, out, w.regionOrigin.y, w.regionEnd.y);
        });
    }
    stop.store(true);
    for (std::thread& t : spinners) t.join();
    benchmark::DoNotOptimize(sink.load());
}
BENCHMARK(BM_RegionPoolDitherBesideBusyThreads)
    ->Arg(0)
    ->Arg(16)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
