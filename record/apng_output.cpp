/*
 * Turns a recording into an animated PNG in two passes. In the first, plan() collects each colour
 * shown and decides whether they all fit a palette. The first add() of the second pass calls
 * open(), which fixes the palette or the transparent key from that result and creates the staged
 * file, so plan() must have seen the refreshes by then. Each add() then converts a refresh to
 * palette indices or RGB bytes for the writer, and finish() ends the animation and closes the
 * file.
 */
#include "apng_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace record {

namespace {

// The colours of the indices a picture uses, through the colour table.
struct used_colours {
    bool used[256] = {};
    std::array<std::uint32_t, 256> rgb;  // 0xRRGGBB

    used_colours(const frame_geometry& g, screen_pixels screen, colour_table dac)
        : rgb(platform::dac_to_pixels(dac)) {
        used_indices(g, screen, used);
    }
};

}  // namespace

apng_output::apng_output(std::filesystem::path target, frame_geometry geometry, int level, bool force,
                         look_choice look)
    : output(std::move(target), false, force),
      geometry_(geometry),
      level_(level),
      seen_(1u << 24),
      width_(look.crt ? look.width : geometry.picture_width()),
      height_(look.crt ? look.height : geometry.picture_height()) {
    // Each pass needs its own renderer, because crt_frames::draw carries state from one refresh to
    // the next and the second pass has to start afresh.
    if (look.crt) {
        planned_.emplace(look.width, look.height);
        drawn_.emplace(look.width, look.height);
    }
}

apng_output::~apng_output() = default;

void apng_output::see(std::uint32_t c) {
    if (seen_[c]) return;
    seen_[c] = true;
    // The 256th colour ends palette mode for good. The limit is 255 because the writer adds one
    // more entry, the transparent one, and an index must fit a byte: 255 colours take 0 to 254 and
    // transparency takes 255.
    if (indexed_ && colours_.size() == 255) indexed_ = false;
    if (indexed_) colours_.push_back(c);
}

void apng_output::plan(screen_pixels pixels, colour_table dac) {
    if (planned_) {
        // Only the part that changed can show a colour not seen before.
        const std::vector<std::uint8_t>& rgb = planned_->rgb();
        for (const platform::crt_rect& d : planned_->draw(pixels, dac))
            for (int y = d.y; y < d.y + d.h; ++y) {
                const std::uint8_t* p =
                    rgb.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                                  static_cast<std::size_t>(d.x)) *
                                     3;
                // Red ends in the top byte: 0x12, 0x34, 0x56 become 0x123456.
                for (int x = 0; x < d.w; ++x, p += 3)
                    see(static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 |
                        p[2]);
            }
        return;
    }
    // Colour table entries that no pixel uses are left out, so they take no room in the palette.
    const used_colours u(geometry_, pixels, dac);
    for (int i = 0; i < 256; ++i)
        if (u.used[i]) see(u.rgb[static_cast<std::size_t>(i)]);
}

void apng_output::open() {
    std::vector<std::uint8_t> palette;
    if (indexed_) {
        for (std::size_t i = 0; i < colours_.size(); ++i) {
            index_of_[colours_[i]] = static_cast<std::uint8_t>(i);
            palette.insert(palette.end(), {static_cast<std::uint8_t>(colours_[i] >> 16),
                                           static_cast<std::uint8_t>(colours_[i] >> 8),
                                           static_cast<std::uint8_t>(colours_[i])});
        }
    } else {
        // Prefer a loud colour far from the art as the transparent key.
        std::uint32_t c = 0xFF00FF;
        while (seen_[c]) c = (c + 1) & 0xFFFFFF;
        // The search goes up by one and wraps after 0xFFFFFF: if 0xFF00FF is taken, 0xFF0100 is
        // tried next.
        key_ = c;
    }
    const int fd = stage().create();
    if (fd < 0) cannot_write(errno);
    file_.reset(fdopen(fd, "wb"));
    if (!file_) {
        // Saved first, as close() may change errno. The descriptor is closed by hand because a
        // failed fdopen does not take it over.
        const int error = errno;
        close(fd);
        cannot_write(error);
    }
    // Cleared so that a failure which sets no errno is reported as EIO by cannot_write, not as
    // some older error.
    errno = 0;
    try {
        writer_.emplace(file_.get(), width_, height_,
                        indexed_ ? apng_writer::colour_type::indexed : apng_writer::colour_type::rgb,
                        indexed_ ? std::span<const std::uint8_t>(palette) : std::span<const std::uint8_t>(),
                        key_, level_);
    } catch (const std::runtime_error&) {
        cannot_write(errno);
    }
}

void apng_output::cannot_write(int error) const {
    throw std::runtime_error("cannot write " + stage().target().string() + ": " +
                             std::strerror(error ? error : EIO));
}

void apng_output::add(std::uint64_t, screen_pixels pixels, colour_table dac) {
    if (!writer_) open();
    if (drawn_) {
        drawn_->draw(pixels, dac);
        const std::vector<std::uint8_t>& rgb = drawn_->rgb();
        // at() throws for a colour that plan() did not record, so both passes must draw the same
        // pictures. Without a palette the RGB frame goes to the writer as it is.
        if (indexed_) {
            image_.resize(rgb.size() / 3);
            for (std::size_t i = 0; i < image_.size(); ++i)
                image_[i] = index_of_.at(static_cast<std::uint32_t>(rgb[3 * i]) << 16 |
                                         static_cast<std::uint32_t>(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2]);
        }
        errno = 0;
        try {
            writer_->add(indexed_ ? std::span<const std::uint8_t>(image_)
                                  : std::span<const std::uint8_t>(rgb));
        } catch (const std::runtime_error&) {
            cannot_write(errno);
        }
        return;
    }
    shape(geometry_, pixels, picture_);
    const std::vector<std::uint8_t>& p = picture_.pixels;
    if (indexed_) {
        // Maps this refresh's colour table indices to the file's palette. Two indices with the
        // same colour get the same entry. Unused ones are skipped, since plan() may never have
        // recorded their colours and at() would throw.
        const used_colours u(geometry_, pixels, dac);
        std::uint8_t lut[256] = {};
        for (std::size_t i = 0; i < 256; ++i)
            if (u.used[i]) lut[i] = index_of_.at(u.rgb[i]);
        image_.resize(p.size());
        for (std::size_t i = 0; i < p.size(); ++i) image_[i] = lut[p[i]];
    } else {
        // Three bytes a pixel: index 5 reads table entries 15, 16 and 17, each widened from 6
        // bits.
        image_.resize(p.size() * 3);
        for (std::size_t i = 0; i < p.size(); ++i)
            for (std::size_t k = 0; k < 3; ++k) image_[3 * i + k] = platform::expand6(dac[3u * p[i] + k]);
    }
    errno = 0;
    try {
        writer_->add(image_);
    } catch (const std::runtime_error&) {
        cannot_write(errno);
    }
}

void apng_output::finish() {
    if (!writer_) throw std::logic_error("an animation needs at least one image");
    errno = 0;
    try {
        writer_->finish();
    } catch (const std::runtime_error&) {
        cannot_write(errno);
    }
    errno = 0;
    const bool flushed = std::fflush(file_.get()) == 0 && !std::ferror(file_.get());
    const int error = errno;
    // Released before closing so that file_ does not close it again. fclose can itself report a
    // failed write, so its result counts too; if the flush failed earlier, the errno saved then is
    // the one reported.
    std::FILE* raw = file_.release();
    if (std::fclose(raw) != 0 || !flushed) cannot_write(flushed ? errno : error);
}

}  // namespace record
