// The window display's scaler at the default size (960 x 720): a whole
// picture (the reveal and the fade redraw everything), and a scroller refresh
// whose whole band area changed (the worst case of a scroller frame).
#include <benchmark/benchmark.h>

#include <random>

#include "platform/window_scaling.h"

namespace {

struct picture {
    std::array<std::uint8_t, 64000> pixels{};
    std::array<std::uint8_t, 768> dac{};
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

}  // namespace

BENCHMARK_MAIN();
