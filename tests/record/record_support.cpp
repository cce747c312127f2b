/*
 * Runs programs under test in a chosen folder, plays the intro headless for reference pictures,
 * and decodes animated PNGs strictly enough to serve as a check on them. Both sides meet at the
 * level of one screen refresh: headless_frames hashes each graphics refresh of a run, while
 * per_refresh expands a file's frames, through read_apng and refreshes_covered, into one red,
 * green, blue canvas per refresh. read_apng rebuilds each animation frame as a plain PNG, has
 * libpng decode it and lays the result on a canvas that persists from frame to frame. Malformed
 * files end in a std::runtime_error.
 */
#include "record_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

#include "colour.h"
#include "intro_program.h"

namespace record_test {

namespace fs = std::filesystem;

namespace {

// PNG stores its numbers high byte first: 00 00 02 80 reads as 640. The upper bytes are widened
// before shifting because a byte would otherwise promote to a signed int, and 0x80 or more shifted
// by 24 does not fit in one.
std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// The counterpart of get32. The shift count must be signed, since the loop ends when it goes from
// 0 to -8.
void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<std::uint8_t>(x >> s));
}

// The length field counts the data alone, without the type or the CRC. `type` must hold at least
// four characters; exactly four are written, with no terminator.
void add_chunk(std::vector<std::uint8_t>& png, const char* type, const std::uint8_t* data, std::size_t size) {
    put32(png, static_cast<std::uint32_t>(size));
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data, data + size);
    // The checksum starts at the type, so the length field written before it stays out.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    crc = crc32(crc, data, static_cast<uInt>(size));
    put32(png, static_cast<std::uint32_t>(crc));
}

// Decodes a whole PNG held in memory to red, green, blue, alpha with libpng.
std::vector<std::uint8_t> decode_rgba(const std::vector<std::uint8_t>& png, std::uint32_t w,
                                      std::uint32_t h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        throw std::runtime_error(std::string("libpng: ") + image.message);
    // Compared before anything is allocated, so that the caller can index the pixels by the size
    // it asked for.
    if (image.width != w || image.height != h) throw std::runtime_error("frame size differs from its fcTL");
    // The format has to be set before PNG_IMAGE_SIZE, which works out the buffer from it: four
    // bytes a pixel here. libpng then turns palette entries and their transparency into RGBA by
    // itself.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
        throw std::runtime_error(std::string("libpng: ") + image.message);
    return rgba;
}

}  // namespace

namespace {

using namespace std::chrono_literals;

// In `folder`, PATH replaced when `path_env` is given.
test_support::options in_folder(const fs::path& folder, const std::optional<std::string>& path_env) {
    test_support::options o;
    o.directory = folder;
    if (path_env) o.environment["PATH"] = *path_env;
    return o;
}

}  // namespace

test_support::result run_recorder(const std::vector<std::string>& args, const fs::path& folder,
                                  std::optional<std::string> path_env) {
    // The program's own path goes first, as argv[0]; `args` holds only what follows it.
    std::vector<std::string> all = {RECORDER};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(all, folder, path_env);
}

test_support::result run_program(const std::vector<std::string>& argv, const fs::path& folder,
                                 std::optional<std::string> path_env) {
    return test_support::run(argv, in_folder(folder, path_env), 8min);
}

test_support::child start_recorder(const std::vector<std::string>& args, const fs::path& folder,
                                   std::optional<std::string> path_env, const fs::path& err_file) {
    std::vector<std::string> all = {RECORDER};
    all.insert(all.end(), args.begin(), args.end());
    test_support::options o = in_folder(folder, path_env);
    // Appending without truncating means that a second start with the same file adds to what the
    // first one wrote.
    o.out = test_support::stream::open(err_file, O_WRONLY | O_CREAT | O_APPEND);
    o.err = test_support::stream::same_as(STDOUT_FILENO);
    return test_support::child(all, o);
}

// Signal 0 delivers nothing and only asks whether the process can be signalled. An ended process
// whose parent has not collected it still answers, so its state is then read from /proc.
bool process_gone(pid_t pid) {
    if (kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name in brackets may itself hold spaces or brackets, so the state is found from the last
    // one: in "42 (sh) Z 1" that is at 6 and the state at 8. With no bracket at all, as when the
    // process vanished after the kill and the file could not be read, it counts as gone.
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || (close + 2 < text.size() && text[close + 2] == 'Z');
}

void write_script(const fs::path& path, const std::string& body) {
    // The stream is a temporary, closed at the end of this statement. The text is thus flushed
    // before the script can be run, and Linux refuses to execute a file still open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
}

fs::path unwritable_folder(const fs::path& scratch) {
    // Permission bits do not stop root, so a read-only folder would prove nothing there.
    if (geteuid() == 0) return "/proc";
    const fs::path f = scratch / "read-only";
    fs::create_directory(f);
    fs::permissions(f, fs::perms::owner_read | fs::perms::owner_exec);
    return f;
}

std::string one_line(const std::string& err) {
    // Needs its own check: for an empty string size() - 1 wraps round to npos, which is also what
    // find returns, so the next line would pass. These expectations record a failure without
    // stopping, and the text is returned either way.
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    EXPECT_EQ(err.rfind("bbs-intro-record: ", 0), 0u) << err;
    return err;
}

// Mixing the length into the start value sets apart inputs that differ only in size. Words are
// read in the machine's byte order, so compare hashes made on the same kind of machine and do not
// store them. For 20 bytes the first loop takes two words and the last one four single bytes.
std::uint64_t hash_bytes(const std::vector<std::uint8_t>& bytes) {
    // FNV-1a over 8-byte words, then the tail byte by byte.
    std::uint64_t h = 1469598103934665603ull ^ bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, &bytes[i], 8);
        h = (h ^ w) * 1099511628211ull;
        // Multiplication carries changes only towards the higher bits; this folds them back into
        // the lower ones before the next word.
        h ^= h >> 29;
    }
    for (; i < bytes.size(); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

// Entry i of `frames` and entry i of `hashes` describe the same refresh, but `frames` stops
// growing at `limit` while the hashes go on. The callback fills locals by reference, which hold
// the whole run once run_headless returns.
headless_run headless_frames(std::size_t limit, std::optional<std::uint64_t> key_refresh) {
    platform::headless_script script;
    script.key_at_refresh = key_refresh;
    headless_run run;
    bool over = false;
    script.on_refresh = [&](platform::machine&, std::uint64_t n, const platform::video_state& v) {
        if (v.mode != video_mode_graphics) {
            // Text refreshes before the first picture are passed over. The first one after it sets
            // `over`, and graphics shown later are then ignored, so the lists hold one unbroken
            // stretch.
            over = over || !run.hashes.empty();
            return;
        }
        if (over) return;
        run.hashes.push_back(hash_bytes(platform::frame_rgb(v.pixels, v.dac)));
        if (run.frames.size() < limit) run.frames.push_back(platform::frame_of(n, v));
    };
    platform::run_headless(intro_program(), std::move(script));
    return run;
}

text_end headless_exit_screen() {
    const platform::headless_result end = platform::run_headless(intro_program(), {});
    return {end.text_cells, end.text_rows, std::vector<std::uint8_t>(end.dac.begin(), end.dac.end())};
}

scratch_folder::scratch_folder() {
    std::random_device rd;
    path =
        fs::temp_directory_path() / ("record-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(path);
}

scratch_folder::~scratch_folder() {
    // With an error code remove_all reports failure here instead of throwing, which in a
    // destructor would end the test program.
    std::error_code ec;
    fs::remove_all(path, ec);
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(folder)) n.push_back(e.path().filename().string());
    // The order of a directory iterator is unspecified; sorting lets tests compare the list
    // directly.
    std::sort(n.begin(), n.end());
    return n;
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Walks the chunks once, gathering the compressed data of one frame in `current_data` until the
// next fcTL or IEND shows that the frame is complete.
apng_file read_apng(const fs::path& path, const frame_callback& on_frame) {
    const std::vector<std::uint8_t> bytes = read_file(path);
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || std::memcmp(bytes.data(), signature, 8) != 0)
        throw std::runtime_error("not a PNG");
    apng_file a;
    std::vector<std::uint8_t> ihdr, plte, trns;
    std::optional<std::uint32_t> frame_count;
    std::uint32_t next_sequence = 0;
    std::optional<apng_frame> current;
    std::vector<std::uint8_t> current_data;
    std::vector<std::uint8_t> canvas;  // RGBA
    bool idat_seen = false, iend_seen = false;

    // Does nothing when no frame is open, as at the first fcTL. Otherwise it decodes the open
    // frame, draws it, reports it and clears the state for the next.
    auto finish_frame = [&] {
        if (!current) return;
        apng_frame& f = *current;
        if (f.x + f.width > a.width || f.y + f.height > a.height)
            throw std::runtime_error("frame off the canvas");
        std::vector<std::uint8_t> png(signature, signature + 8);
        // Only the first eight bytes of the header, width and height, change to the frame's own;
        // bit depth, colour type and the rest stay those of the file.
        std::vector<std::uint8_t> h = ihdr;
        std::vector<std::uint8_t> dims;
        put32(dims, f.width);
        put32(dims, f.height);
        std::copy(dims.begin(), dims.end(), h.begin());
        add_chunk(png, "IHDR", h.data(), h.size());
        if (!plte.empty()) add_chunk(png, "PLTE", plte.data(), plte.size());
        if (!trns.empty()) add_chunk(png, "tRNS", trns.data(), trns.size());
        add_chunk(png, "IDAT", current_data.data(), current_data.size());
        add_chunk(png, "IEND", nullptr, 0);
        const std::vector<std::uint8_t> rgba = decode_rgba(png, f.width, f.height);
        for (std::uint32_t y = 0; y < f.height; ++y)
            for (std::uint32_t x = 0; x < f.width; ++x) {
                const std::uint8_t* from = &rgba[(static_cast<std::size_t>(y) * f.width + x) * 4];
                // Both offsets count four bytes a pixel. On a canvas 640 wide, the top left pixel
                // of a frame at x 10, y 5 lands at (5 * 640 + 10) * 4 = 12840.
                std::uint8_t* to = &canvas[((static_cast<std::size_t>(f.y + y)) * a.width + f.x + x) * 4];
                // Blend 1 draws over the canvas: a fully transparent pixel leaves the old one, an
                // opaque one replaces it. Anything between is refused, so no mixing is needed.
                // Other blend values copy each pixel, alpha included.
                if (f.blend == 1 && from[3] == 0) continue;
                if (f.blend == 1 && from[3] != 255) throw std::runtime_error("partial transparency");
                std::memcpy(to, from, 4);
            }
        if (f.dispose != 0) throw std::runtime_error("the recorder writes dispose none only");
        if (on_frame) {
            std::vector<std::uint8_t> rgb(static_cast<std::size_t>(a.width) * a.height * 3);
            for (std::size_t i = 0; i < static_cast<std::size_t>(a.width) * a.height; ++i)
                std::memcpy(&rgb[3 * i], &canvas[4 * i], 3);
            on_frame(f, rgb);
        }
        a.frames.push_back(f);
        current.reset();
        current_data.clear();
    };

    std::size_t at = 8;
    while (at < bytes.size()) {
        // A chunk takes 12 bytes besides its data: length, type and CRC, four each.
        if (at + 12 > bytes.size()) throw std::runtime_error("truncated chunk");
        const std::uint32_t length = get32(&bytes[at]);
        if (at + 12 + length > bytes.size()) throw std::runtime_error("truncated chunk");
        const std::string type(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        const std::uint8_t* data = &bytes[at + 8];
        const uLong crc = crc32(0, &bytes[at + 4], 4 + length);
        if (crc != get32(&bytes[at + 8 + length])) throw std::runtime_error("bad CRC in " + type);
        // Moved on before the type is looked at, so chunk types not handled below are skipped once
        // their CRC has matched.
        at += 12 + length;
        if (iend_seen) throw std::runtime_error("data after IEND");
        if (type == "IHDR") {
            ihdr.assign(data, data + length);
            a.width = get32(data);
            a.height = get32(data + 4);
            a.colour_type = data[9];
            canvas.assign(static_cast<std::size_t>(a.width) * a.height * 4, 0);
        } else if (type == "PLTE") {
            plte.assign(data, data + length);
        } else if (type == "tRNS") {
            trns.assign(data, data + length);
        } else if (type == "acTL") {
            if (idat_seen) throw std::runtime_error("acTL after IDAT");
            frame_count = get32(data);
            a.plays = get32(data + 4);
        } else if (type == "fcTL") {
            finish_frame();
            // fcTL and fdAT share one counter, and IDAT has no number: fcTL 0, IDAT, fcTL 1, fdAT
            // 2, fcTL 3 is in order.
            if (get32(data) != next_sequence++) throw std::runtime_error("fcTL out of sequence");
            apng_frame f{};
            f.width = get32(data + 4);
            f.height = get32(data + 8);
            f.x = get32(data + 12);
            f.y = get32(data + 16);
            f.delay_num = static_cast<std::uint16_t>(data[20] << 8 | data[21]);
            f.delay_den = static_cast<std::uint16_t>(data[22] << 8 | data[23]);
            f.dispose = data[24];
            f.blend = data[25];
            if (!idat_seen && (f.x || f.y || f.width != a.width || f.height != a.height))
                throw std::runtime_error("the first frame must fill the canvas");
            current = f;
        } else if (type == "IDAT") {
            // The format allows a still picture outside the animation, with its IDAT before any
            // fcTL. This reader does not accept one.
            if (!current) throw std::runtime_error("IDAT without fcTL: not part of the animation");
            idat_seen = true;
            current_data.insert(current_data.end(), data, data + length);
        } else if (type == "fdAT") {
            if (!current || !idat_seen) throw std::runtime_error("fdAT without fcTL");
            if (get32(data) != next_sequence++) throw std::runtime_error("fdAT out of sequence");
            // The first four bytes are the sequence number; what follows is the same compressed
            // stream an IDAT would carry.
            current_data.insert(current_data.end(), data + 4, data + length);
        } else if (type == "IEND") {
            finish_frame();
            iend_seen = true;
        }
    }
    if (!iend_seen) throw std::runtime_error("no IEND");
    // Checked only here because the last frame joins the list at IEND. A missing acTL fails too
    // and is reported as 0.
    if (!frame_count || *frame_count != a.frames.size())
        throw std::runtime_error("acTL counts " + std::to_string(frame_count.value_or(0)) +
                                 " frames, the file has " + std::to_string(a.frames.size()));
    return a;
}

std::pair<std::size_t, std::size_t> refreshes_covered(double start, double end) {
    const double period = 359200.0 / 25175000.0;
    // Refresh k's middle is (k + 0.5) periods; k is covered when start <= middle < end.
    const auto first = static_cast<std::size_t>(std::max(0.0, std::ceil(start / period - 0.5)));
    const auto last = static_cast<std::size_t>(std::max(0.0, std::ceil(end / period - 0.5)));
    return {first, last};
}

std::vector<std::vector<std::uint8_t>> per_refresh(const fs::path& path) {
    std::vector<std::vector<std::uint8_t>> out;
    double start = 0;
    read_apng(path, [&](const apng_frame& f, const std::vector<std::uint8_t>& canvas) {
        // A denominator of 0 stands for 100 in the APNG format, making the delay hundredths of a
        // second.
        const double end = start + static_cast<double>(f.delay_num) / (f.delay_den ? f.delay_den : 100);
        const auto [first, last] = refreshes_covered(start, end);
        // Each frame starts at the very value where the one before ended, so its first refresh
        // must equal the number of canvases stored so far.
        if (first != out.size()) throw std::runtime_error("frames leave a gap or overlap");
        for (std::size_t k = first; k < last; ++k) out.push_back(canvas);
        start = end;
    });
    return out;
}

}  // namespace record_test
