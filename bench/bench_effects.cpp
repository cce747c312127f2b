// Costs of the intro's stages on the headless display (no recording), in CPU
// time: one scroller frame and its pieces, the whole picture reveal, one fade
// step.
#include <benchmark/benchmark.h>

#include <array>

#include "builtin.h"
#include "effects.h"
#include "headless.h"

namespace {

void fresh_graphics_machine() {
    platform::install_headless();
    set_video_mode(video_mode_graphics);
}

std::array<std::uint8_t, strip_buffer_size> strip{};

void scroller_frame(benchmark::State& state) {
    fresh_graphics_machine();
    int wave = 0;
    int column = 0;
    for (auto _ : state) {
        shift_strip(strip, 30, 2);
        feed_strip(strip, 30, 2, 320 * 30 + 120 + column);
        draw_band(strip, 30, wave_table[static_cast<std::size_t>(wave)]);
        draw_mirror(strip, 30, wave_table[static_cast<std::size_t>(wave)]);
        wave = (wave + 1) % 320;
        column = (column + 2) % 30;
        benchmark::DoNotOptimize(strip.data());
    }
}
BENCHMARK(scroller_frame);

void scroller_shift_and_feed(benchmark::State& state) {
    for (auto _ : state) {
        shift_strip(strip, 30, 2);
        feed_strip(strip, 30, 2, 320 * 30 + 120);
        benchmark::DoNotOptimize(strip.data());
    }
}
BENCHMARK(scroller_shift_and_feed);

void scroller_band(benchmark::State& state) {
    fresh_graphics_machine();
    for (auto _ : state) draw_band(strip, 30, 10);
}
BENCHMARK(scroller_band);

void scroller_mirror(benchmark::State& state) {
    fresh_graphics_machine();
    for (auto _ : state) draw_mirror(strip, 30, 10);
}
BENCHMARK(scroller_mirror);

// The scroller through its public entry: 15 glyphs of the message, then a key.
void scroller_whole_glyphs(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        platform::headless_display& shown = platform::install_headless();
        shown.press_at_poll(17, {' '});
        set_video_mode(video_mode_graphics);
        state.ResumeTiming();
        run_scroller(30, 30, 2, scroll_message.data(), strip);
    }
    state.counters["frames"] = 15.0 * 15.0;
}
BENCHMARK(scroller_whole_glyphs)->Unit(benchmark::kMicrosecond);

void reveal(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        fresh_graphics_machine();
        state.ResumeTiming();
        reveal_picture(intro_picture);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 6'368'000);
}
BENCHMARK(reveal)->Unit(benchmark::kMillisecond);

void fade_step(benchmark::State& state) {
    fresh_graphics_machine();
    std::array<std::uint8_t, 768> palette{};
    for (auto _ : state) {
        palette.fill(63);
        fade_palette_out(palette, 1, 0, 256);
    }
}
BENCHMARK(fade_step);

}  // namespace

BENCHMARK_MAIN();
