// The monitor's look (crt_look.h) beside the window's sharp scaler, at the
// window's default size and at 1920 x 1440: a whole picture (the reveal and
// the fade draw everything), and the intro's own scroller refreshes one
// after another, each given the rows the machine stored into.
#include "crt_look.h"

#include <benchmark/benchmark.h>

#include <vector>

#include "headless.h"
#include "intro_program.h"
#include "scripted_run.h"
#include "window_scaler.h"

namespace {

// 200 refreshes of the scroller, from a headless run.
const std::vector<platform::frame>& scroller() {
    static const std::vector<platform::frame> frames = [] {
        platform::headless_script script;
        script.record = [](std::uint64_t n) { return n > 400 && n <= 600; };
        script.key_at_refresh = 700;
        return platform::run_headless(intro_program(), std::move(script)).frames;
    }();
    return frames;
}

template <bool crt>
void WholePicture(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = w * 3 / 4;
    const platform::frame& f = scroller().front();
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    platform::crt_renderer monitor(w, h);
    platform::picture_scaler sharp(w, h);
    for (auto _ : state) {
        if constexpr (crt)
            benchmark::DoNotOptimize(monitor.update(f.pixels, f.dac, out.data(), w, true));
        else
            benchmark::DoNotOptimize(sharp.update(f.pixels, f.dac, out.data(), w, true));
    }
}

template <bool crt>
void ScrollerRefreshes(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = w * 3 / 4;
    const std::vector<platform::frame>& frames = scroller();
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    platform::crt_renderer monitor(w, h);
    platform::picture_scaler sharp(w, h);
    std::size_t i = 0;
    for (auto _ : state) {
        const platform::frame& f = frames[i++ % frames.size()];
        if constexpr (crt)
            benchmark::DoNotOptimize(monitor.update(f.pixels, f.dac, out.data(), w));
        else
            benchmark::DoNotOptimize(sharp.update(f.pixels, f.dac, out.data(), w));
    }
}

BENCHMARK(WholePicture<false>)
    ->Name("Sharp/WholePicture")
    ->Arg(960)
    ->Arg(1920)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(WholePicture<true>)->Name("Crt/WholePicture")->Arg(960)->Arg(1920)->Unit(benchmark::kMicrosecond);
BENCHMARK(ScrollerRefreshes<false>)
    ->Name("Sharp/ScrollerRefresh")
    ->Arg(960)
    ->Arg(1920)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(ScrollerRefreshes<true>)
    ->Name("Crt/ScrollerRefresh")
    ->Arg(960)
    ->Arg(1920)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
