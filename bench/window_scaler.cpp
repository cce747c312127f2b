// The window display's scaler at the default size (960 x 720): a whole
// picture (the reveal and the fade redraw everything), a scroller refresh
// whose whole band area changed (the worst case of a scroller frame), and
// the intro's own scroller refreshes one after another.
#include "window_scaler.h"

#include <benchmark/benchmark.h>

#include <random>

#include "intro_program.h"

namespace {

struct picture {
    std::array<std::uint8_t, framebuffer_size> pixels{};
    std::array<std::uint8_t, platform::dac_size> dac{};
    platform::picture_scaler::source_rows
        stored{};  // the rows the machine stored into since the refresh before
};

picture random_picture() {
    picture p;
    std::mt19937 rng(1);
    for (auto& v : p.pixels) v = static_cast<std::uint8_t>(rng());
    for (auto& c : p.dac) c = static_cast<std::uint8_t>(rng() % 64);
    return p;
}

void WholePicture(benchmark::State& state) {
    const picture p = random_picture();
    platform::picture_scaler scaler(960, 720);
    std::vector<std::uint32_t> out(960 * 720);
    for (auto _ : state) benchmark::DoNotOptimize(scaler.update(p.pixels, p.dac, out.data(), 960, true));
}
BENCHMARK(WholePicture)->Unit(benchmark::kMicrosecond);

void ScrollerBandChanged(benchmark::State& state) {
    picture a = random_picture(), b = a;
    for (int y = 100; y < 200; ++y)
        for (int x = 150; x < 320; ++x) b.pixels[static_cast<std::size_t>(y * 320 + x)] ^= 0x21;
    platform::picture_scaler scaler(960, 720);
    std::vector<std::uint32_t> out(960 * 720);
    scaler.update(a.pixels, a.dac, out.data(), 960);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        const picture& now = flip ? b : a;
        benchmark::DoNotOptimize(scaler.update(now.pixels, now.dac, out.data(), 960));
    }
}
BENCHMARK(ScrollerBandChanged)->Unit(benchmark::kMicrosecond);

void NothingChanged(benchmark::State& state) {
    const picture p = random_picture();
    platform::picture_scaler scaler(960, 720);
    std::vector<std::uint32_t> out(960 * 720);
    scaler.update(p.pixels, p.dac, out.data(), 960);
    for (auto _ : state) benchmark::DoNotOptimize(scaler.update(p.pixels, p.dac, out.data(), 960));
}
BENCHMARK(NothingChanged)->Unit(benchmark::kMicrosecond);

// 400 consecutive refreshes of the scroller, played headless once.
const std::vector<picture>& scroller_refreshes() {
    static const std::vector<picture> recorded = [] {
        std::vector<picture> kept;
        platform::headless_script script;
        script.on_refresh = [&](platform::machine&, std::uint64_t n, const platform::video_state& shown) {
            if (n < 300 || n >= 700 || shown.mode != video_mode_graphics) return;
            picture p;
            std::copy(shown.pixels.begin(), shown.pixels.end(), p.pixels.begin());
            std::copy(shown.dac.begin(), shown.dac.end(), p.dac.begin());
            for (std::size_t r = 0; r < p.stored.size(); ++r) p.stored[r] = (*shown.stored)[r] == n;
            kept.push_back(p);
        };
        script.key_at_refresh = 800;
        platform::run_headless(intro_program(), std::move(script));
        return kept;
    }();
    return recorded;
}

void IntroScroller(benchmark::State& state) {
    const std::vector<picture>& refreshes = scroller_refreshes();
    const int w = static_cast<int>(state.range(0)), h = w * 3 / 4;
    platform::picture_scaler scaler(w, h);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    std::size_t next = 0;
    scaler.update(refreshes[0].pixels, refreshes[0].dac, out.data(), w);
    std::int64_t drawn = 0, rectangles = 0;
    for (auto _ : state) {
        next = next + 1 < refreshes.size() ? next + 1 : 1;
        // The machine's account of the rows stored into, except on the wrap back to the start.
        const picture& now = refreshes[next];
        for (const platform::pixel_rect& r :
             scaler.update(now.pixels, now.dac, platform::write_only_pixels(out.data(), w), false,
                           next > 1 ? &now.stored : nullptr)) {
            drawn += static_cast<std::int64_t>(r.w) * r.h;
            ++rectangles;
        }
    }
    state.counters["px"] = benchmark::Counter(static_cast<double>(drawn), benchmark::Counter::kAvgIterations);
    state.counters["rects"] =
        benchmark::Counter(static_cast<double>(rectangles), benchmark::Counter::kAvgIterations);
}
// At the default size and the two larger whole steps.
BENCHMARK(IntroScroller)->Arg(960)->Arg(1920)->Arg(2880)->Unit(benchmark::kMicrosecond);

// The same with the caches emptied between refreshes, as 14 ms of other
// work on the host leave them.
void IntroScrollerColdCaches(benchmark::State& state) {
    const std::vector<picture>& refreshes = scroller_refreshes();
    platform::picture_scaler scaler(960, 720);
    std::vector<std::uint32_t> out(960 * 720);
    std::vector<std::uint8_t> other(64 << 20);
    std::size_t next = 0;
    scaler.update(refreshes[0].pixels, refreshes[0].dac, out.data(), 960);
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < other.size(); i += 64) other[i] = static_cast<std::uint8_t>(other[i] + 1);
        benchmark::DoNotOptimize(other.data());
        next = next + 1 < refreshes.size() ? next + 1 : 1;
        state.ResumeTiming();
        const picture& now = refreshes[next];
        benchmark::DoNotOptimize(scaler.update(now.pixels, now.dac,
                                               platform::write_only_pixels(out.data(), 960), false,
                                               next > 1 ? &now.stored : nullptr));
    }
}
BENCHMARK(IntroScrollerColdCaches)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
