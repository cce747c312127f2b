// Helpers of the recorder's tests: running the command, the headless frames
// to compare against, and an APNG decoder of our own built on libpng (which
// decodes each frame once its fdAT chunks are put back as a plain PNG).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "headless.h"

namespace record_test {

// Runs the recorder with `args` (no shell), standard input from /dev/null,
// in `folder`, capturing both outputs. `path_env` replaces PATH when given.
// Killed if it takes more than eight minutes.
test_support::result run_recorder(const std::vector<std::string>& args, const std::filesystem::path& folder,
                                  std::optional<std::string> path_env = std::nullopt);
// The same for any program found on PATH (argv[0]), such as ffprobe.
test_support::result run_program(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                                 std::optional<std::string> path_env = std::nullopt);

// The recorder started and left running, in `folder`, standard input from
// /dev/null, standard output and error into the file `err_file`.
test_support::child start_recorder(const std::vector<std::string>& args, const std::filesystem::path& folder,
                                   std::optional<std::string> path_env,
                                   const std::filesystem::path& err_file);
// No such process any more, or one that has ended and waits for its parent.
bool process_gone(pid_t pid);

// An executable shell script at `path` (a stand-in for ffmpeg on PATH).
void write_script(const std::filesystem::path& path, const std::string& body);
// A folder nothing can be created in, not even by root: a read-only
// folder, else (for root) /proc.
std::filesystem::path unwritable_folder(const std::filesystem::path& scratch);
// The one line of standard error, checked: it starts with the program's
// name and ends the output.
std::string one_line(const std::string& err);

// The graphics refreshes of a headless run of the intro, with the
// recorder's default key (after one pass of the message) or a key at
// `key_refresh`: the first `limit` of them as frames, and a hash of every one
// (of its red, green, blue picture).
struct headless_run {
    std::vector<platform::frame> frames;
    std::vector<std::uint64_t> hashes;
};
headless_run headless_frames(std::size_t limit, std::optional<std::uint64_t> key_refresh = std::nullopt);

std::uint64_t hash_bytes(const std::vector<std::uint8_t>& bytes);

// The machine's text screen when that run has ended.
struct text_end {
    std::vector<std::uint8_t> cells;
    int rows;
    std::vector<std::uint8_t> dac;
};
text_end headless_exit_screen();

// The names in a folder, hidden ones too, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);

// A fresh empty folder, removed with everything in it at the end.
struct scratch_folder {
    scratch_folder();
    ~scratch_folder();
    std::filesystem::path path;
    // Names in the folder, hidden ones too, sorted.
    std::vector<std::string> names() const { return names_in(path); }
};

// A decoded APNG. The canvas after each frame (red, green, blue, with the
// transparent parts left from before) goes to `on_frame` as it is decoded.
struct apng_frame {
    std::uint32_t x, y, width, height;
    std::uint16_t delay_num, delay_den;
    std::uint8_t dispose, blend;
};
struct apng_file {
    std::uint32_t width = 0, height = 0;
    int colour_type = 0;
    std::uint32_t plays = 0;
    std::vector<apng_frame> frames;
};
using frame_callback = std::function<void(const apng_frame&, const std::vector<std::uint8_t>& canvas_rgb)>;
// Throws std::runtime_error on any fault: bad CRC, sequence numbers out of
// order, a frame count that does not match acTL, a region off the canvas.
apng_file read_apng(const std::filesystem::path& path, const frame_callback& on_frame = {});

// The refreshes (from 0) an animation frame covers: those whose middles fall
// between the delays summed before it and after it (in seconds).
std::pair<std::size_t, std::size_t> refreshes_covered(double start, double end);

// The canvas at every refresh, for short animations.
std::vector<std::vector<std::uint8_t>> per_refresh(const std::filesystem::path& path);

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

}  // namespace record_test
