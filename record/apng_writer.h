// Animated PNG (APNG) encoding for the recorder, chunk by chunk through
// png_write.h: Debian's libpng reads APNG files only as their first frame and
// cannot write the animation chunks (acTL, fcTL, fdAT) at all.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <future>
#include <span>
#include <vector>

namespace record {

// One refresh lasts 800 x 449 dots of 25.175 MHz: 359200 / 25175000 s.
inline constexpr std::int64_t refresh_time_num = 359'200;
inline constexpr std::int64_t refresh_time_den = 25'175'000;

// Streams an APNG that plays forever once. Every image handed to add() shows
// for one refresh; a run of identical images becomes one frame lasting the
// whole run, and each frame after the first stores only the rectangle that
// changed, in place of what it covers. The transparent colour only serves
// the empty frames that continue a long one. The frame delays are rounded so that every frame ends within
// 0.05 ms of its exact time: no drift, however long the animation.
class apng_writer {
public:
    enum class colour_type { indexed, rgb };

    // Indexed: `palette` (3 bytes an entry) has at most 255 entries; index
    // palette.size() / 3 is added as the transparent one. RGB: `key` is a
    // colour that no image uses, 0xRRGGBB, which becomes the transparent one.
    apng_writer(std::FILE* out, int width, int height, colour_type type,
                std::span<const std::uint8_t> palette, std::uint32_t key, int level);
    ~apng_writer();
    apng_writer(const apng_writer&) = delete;
    apng_writer& operator=(const apng_writer&) = delete;

    // One refresh's picture: width * height indices, or red, green, blue.
    void add(std::span<const std::uint8_t> image);
    // Writes the last frame and the end; the file is complete after this.
    void finish();

    std::uint32_t frames_written() const { return frames_; }
    std::uint64_t refreshes_added() const { return refreshes_; }

private:
    void flush_pending();
    void write_frame(int x, int y, int w, int h, std::span<const std::uint8_t> region,
                     std::uint64_t refreshes);
    // Writes queued frames, oldest first, until `keep` are left.
    void drain(std::size_t keep);

    // A frame whose fcTL is ready and whose pixels are being deflated.
    struct queued {
        std::vector<std::uint8_t> fctl;
        bool first;                                   // the default image: IDAT, not fdAT
        std::uint32_t sequence;                       // of its fdAT
        std::future<std::vector<std::uint8_t>> data;  // zlib stream of the frame
    };
    std::deque<queued> queue_;

    std::FILE* out_;
    int width_;
    int height_;
    int bytes_per_pixel_;
    std::vector<std::uint8_t> transparent_;  // one pixel of the transparent index or key colour
    int level_;
    long actl_at_ = 0;                     // file offset of the acTL chunk, patched at the end
    std::vector<std::uint8_t> canvas_;     // what a decoder shows after the last frame written
    std::vector<std::uint8_t> pending_;    // the image of the run still going on
    std::uint64_t pending_refreshes_ = 0;  // length of that run
    std::uint64_t refreshes_ = 0;          // refreshes added so far
    std::uint64_t refreshes_written_ = 0;  // refreshes covered by the frames written
    std::uint64_t shown_ticks_ = 0;        // sum of written delays, in 1/10000 s
    std::uint32_t frames_ = 0;
    std::uint32_t sequence_ = 0;  // the next fcTL / fdAT sequence number
    bool finished_ = false;
};

}  // namespace record
