#include "apng_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include "png_write.h"

namespace record {

using png_write::put16;
using png_write::put32;

namespace {

// Delays are counted in 1/10000 s; a frame longer than the largest 16-bit
// delay is continued by empty frames.
constexpr std::uint64_t ticks_per_second = 10'000;
constexpr std::uint64_t max_delay_ticks = 65'535;

}  // namespace

apng_writer::apng_writer(std::FILE* out, int width, int height, colour_type type,
                         std::span<const std::uint8_t> palette, std::uint32_t key, int level)
    : out_(out),
      width_(width),
      height_(height),
      bytes_per_pixel_(type == colour_type::rgb ? 3 : 1),
      level_(level) {
    png_write::start(out_);
    png_write::chunk(
        out_, "IHDR",
        png_write::header(width, height,
                          type == colour_type::rgb ? png_write::colour_rgb : png_write::colour_indexed));
    std::vector<std::uint8_t> actl;
    put32(actl, 0);  // frame count, patched by finish()
    put32(actl, 1);  // play once
    actl_at_ = std::ftell(out_);
    if (actl_at_ < 0) throw std::runtime_error("the animation must go to a file it can seek in");
    png_write::chunk(out_, "acTL", actl);
    if (type == colour_type::indexed) {
        if (palette.size() % 3 || palette.size() > 255 * 3)
            throw std::invalid_argument("an indexed animation has at most 255 colours");
        const std::size_t entries = palette.size() / 3;
        std::vector<std::uint8_t> plte(palette.begin(), palette.end());
        plte.insert(plte.end(), {0, 0, 0});  // the transparent entry
        png_write::chunk(out_, "PLTE", plte);
        std::vector<std::uint8_t> trns(entries + 1, 255);
        trns.back() = 0;
        png_write::chunk(out_, "tRNS", trns);
        transparent_ = {static_cast<std::uint8_t>(entries)};
    } else {
        transparent_ = {static_cast<std::uint8_t>(key >> 16), static_cast<std::uint8_t>(key >> 8),
                        static_cast<std::uint8_t>(key)};
        std::vector<std::uint8_t> trns;
        for (std::uint8_t c : transparent_) put16(trns, c);
        png_write::chunk(out_, "tRNS", trns);
    }
}

void apng_writer::add(std::span<const std::uint8_t> image) {
    if (finished_) throw std::logic_error("apng_writer::add after finish");
    if (image.size() != static_cast<std::size_t>(width_) * height_ * bytes_per_pixel_)
        throw std::invalid_argument("image size does not match the animation");
    ++refreshes_;
    if (pending_refreshes_ && std::equal(image.begin(), image.end(), pending_.begin())) {
        ++pending_refreshes_;
        return;
    }
    flush_pending();
    pending_.assign(image.begin(), image.end());
    pending_refreshes_ = 1;
}

void apng_writer::flush_pending() {
    if (!pending_refreshes_) return;
    const std::size_t bpp = static_cast<std::size_t>(bytes_per_pixel_);
    if (canvas_.empty()) {
        write_frame(0, 0, width_, height_, pending_, pending_refreshes_);
        canvas_.swap(pending_);
    } else {
        // The rectangle of pixels that differ from what is showing.
        const std::size_t row_bytes = static_cast<std::size_t>(width_) * bpp;
        int left = width_, right = -1, top = height_, bottom = -1;
        for (int y = 0; y < height_; ++y) {
            const std::uint8_t* a = &pending_[static_cast<std::size_t>(y) * row_bytes];
            const std::uint8_t* b = &canvas_[static_cast<std::size_t>(y) * row_bytes];
            if (std::memcmp(a, b, row_bytes) == 0) continue;
            top = std::min(top, y);
            bottom = y;
            std::size_t first = 0, last = row_bytes - 1;
            while (a[first] == b[first]) ++first;
            while (a[last] == b[last]) --last;
            left = std::min(left, static_cast<int>(first / bpp));
            right = std::max(right, static_cast<int>(last / bpp));
        }
        if (bottom < 0) {
            // Same as what shows (cannot follow from add, which merges runs).
            left = right = top = bottom = 0;
        }
        // The rectangle holds the new pixels as they are, unchanged ones
        // too, and replaces what it covers (no transparency): moving edges
        // (the scroller's glyphs) stay whole runs of one colour, where
        // transparency would cut each into the strips that moved, and the
        // file is smaller (docs/performance.md).
        const int w = right - left + 1, h = bottom - top + 1;
        std::vector<std::uint8_t> region(static_cast<std::size_t>(w) * h * bpp);
        for (int y = 0; y < h; ++y)
            std::memcpy(&region[static_cast<std::size_t>(y) * w * bpp],
                        &pending_[(static_cast<std::size_t>(top + y) * width_ + left) * bpp],
                        static_cast<std::size_t>(w) * bpp);
        write_frame(left, top, w, h, region, pending_refreshes_);
        canvas_.swap(pending_);
    }
    pending_refreshes_ = 0;
}

void apng_writer::write_frame(int x, int y, int w, int h, std::span<const std::uint8_t> region,
                              std::uint64_t refreshes) {
    refreshes_written_ += refreshes;
    // The exact end of this frame, rounded to the delay unit.
    const std::uint64_t end_ticks =
        (refreshes_written_ * static_cast<std::uint64_t>(refresh_time_num) * ticks_per_second * 2 +
         static_cast<std::uint64_t>(refresh_time_den)) /
        (2 * static_cast<std::uint64_t>(refresh_time_den));
    std::uint64_t delay = end_ticks - shown_ticks_;
    bool first_part = true;
    do {
        const std::uint64_t part = std::min(delay, max_delay_ticks);
        std::vector<std::uint8_t> fctl;
        put32(fctl, sequence_++);
        if (first_part) {
            put32(fctl, static_cast<std::uint32_t>(w));
            put32(fctl, static_cast<std::uint32_t>(h));
            put32(fctl, static_cast<std::uint32_t>(x));
            put32(fctl, static_cast<std::uint32_t>(y));
        } else {
            // A continuation: one transparent pixel over what shows.
            put32(fctl, 1);
            put32(fctl, 1);
            put32(fctl, 0);
            put32(fctl, 0);
        }
        put16(fctl, static_cast<std::uint16_t>(part));
        put16(fctl, static_cast<std::uint16_t>(ticks_per_second));
        fctl.push_back(0);                   // dispose: none
        fctl.push_back(first_part ? 0 : 1);  // blend: source, or over for a continuation
        // Deflating is most of the work: it runs on other threads while the
        // next frames are found, and the chunks are written in order.
        queued q;
        q.fctl = std::move(fctl);
        q.first = frames_ == 0;
        q.sequence = q.first ? 0 : sequence_++;
        if (first_part) {
            q.data = std::async(std::launch::async,
                                [this, copy = std::vector<std::uint8_t>(region.begin(), region.end()), w, h] {
                                    return png_write::deflate_rows(copy, w, h, bytes_per_pixel_, level_);
                                });
        } else {
            q.data = std::async(std::launch::deferred, [this] {
                return png_write::deflate_rows(transparent_, 1, 1, bytes_per_pixel_, level_);
            });
        }
        queue_.push_back(std::move(q));
        drain(std::max(2u, std::thread::hardware_concurrency()));
        ++frames_;
        shown_ticks_ += part;
        delay -= part;
        first_part = false;
    } while (delay > 0);
}

void apng_writer::drain(std::size_t keep) {
    while (queue_.size() > keep) {
        queued q = std::move(queue_.front());
        queue_.pop_front();
        png_write::chunk(out_, "fcTL", q.fctl);
        const std::vector<std::uint8_t> data = q.data.get();
        if (q.first) {
            png_write::chunk(out_, "IDAT", data);
        } else {
            std::vector<std::uint8_t> fdat;
            put32(fdat, q.sequence);
            fdat.insert(fdat.end(), data.begin(), data.end());
            png_write::chunk(out_, "fdAT", fdat);
        }
    }
}

apng_writer::~apng_writer() {
    // Let the deflating threads end before the buffers they read go away.
    for (queued& q : queue_)
        if (q.data.valid()) q.data.wait();
}

void apng_writer::finish() {
    if (finished_) return;
    if (!refreshes_) throw std::logic_error("an animation needs at least one image");
    flush_pending();
    drain(0);
    finished_ = true;
    png_write::chunk(out_, "IEND", {});
    const long end = std::ftell(out_);
    std::vector<std::uint8_t> actl;
    put32(actl, frames_);
    put32(actl, 1);
    if (std::fseek(out_, actl_at_, SEEK_SET) != 0) throw std::runtime_error("cannot seek in the animation");
    png_write::chunk(out_, "acTL", actl);
    if (std::fseek(out_, end, SEEK_SET) != 0 || std::fflush(out_) != 0)
        throw std::runtime_error("cannot write the animation");
}

}  // namespace record
