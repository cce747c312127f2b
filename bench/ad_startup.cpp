// What --ad adds to a player's start, before its first picture: the ad read,
// checked by every rule of bbs-intro-ad check and put in the intro's arrays
// (ad_option.h), from an ad folder (two PNG files decoded) and from a packed
// ad file.
//
//   build/bench/ad_startup_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ad_format.h"
#include "ad_option.h"
#include "ad_pack.h"

namespace {

namespace fs = std::filesystem;

const platform::program_about about{"ad_startup_bench", "", ""};

void play_ad(benchmark::State& state, const std::string& path) {
    for (auto _ : state)
        if (!platform::use_ad_from(about, path)) state.SkipWithError("the ad was refused");
}

void from_folder(benchmark::State& state) { play_ad(state, AD_BUILTIN_DIR); }

void from_packed_file(benchmark::State& state) {
    const fs::path file =
        fs::temp_directory_path() / ("ad_startup_bench-" + std::to_string(getpid()) + ".bin");
    {
        ad::report r;
        const auto ad = ad::load(AD_BUILTIN_DIR, r);
        const std::vector<std::uint8_t> bytes = ad::pack(*ad);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    play_ad(state, file.string());
    fs::remove(file);
}

}  // namespace

BENCHMARK(from_folder)->Unit(benchmark::kMillisecond);
BENCHMARK(from_packed_file)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
