/*
 * Plays the ad's intro twice on the headless machine and turns the refreshes kept into an animated
 * PNG held in memory. The first run only gathers colours, which settles whether a pixel is stored
 * as one palette index or as three colour bytes; the second converts each image and hands it to
 * the writer. Both call play() with the same character count, since an indexed second run may show
 * no colour the first did not. use_ad() has to come before either run, and the writer has to
 * finish before the memory stream is flushed and copied out.
 */
#include "preview.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "apng_writer.h"
#include "colour.h"
#include "intro_program.h"
#include "scripted_run.h"

namespace ad {

namespace {

constexpr std::size_t name_most = 24, window_characters = 6;
// Every second refresh is kept: each image stands for two.
constexpr std::uint64_t refreshes_an_image = 2;

// Plays the intro with the key after `characters` glyphs and hands `each`
// every graphics refresh kept, with its colours as 0xRRGGBB per index.
template <typename Each>
void play(std::size_t characters, Each&& each) {
    platform::headless_script script;
    // The scroller looks once to empty the queue, once before its first
    // glyph and once after each.
    script.key_at_poll = characters + 2;
    // Counts graphics refreshes alone, so time spent in text mode does not shift which ones are
    // kept: 0, 2, 4 and so on.
    std::uint64_t graphics = 0;
    script.on_refresh = [&](platform::machine&, std::uint64_t, const platform::video_state& v) {
        if (v.mode != video_mode_graphics) return;
        if (graphics++ % refreshes_an_image == 0) each(v.pixels, platform::dac_to_pixels(v.dac));
    };
    platform::run_headless(intro_program(), std::move(script));
}

// A stdio stream that writes to growing heap memory. data and size are brought up to date only by
// a flush or a close, so they are read after fflush; the buffer belongs to this object and is
// freed with it.
struct memory_file {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* f = nullptr;
    memory_file() : f(open_memstream(&data, &size)) {
        if (!f) throw std::runtime_error(std::string("cannot make the preview: ") + std::strerror(errno));
    }
    // Closing comes first because it may still write to the buffer that free() then releases.
    ~memory_file() {
        if (f) std::fclose(f);
        std::free(data);
    }
    memory_file(const memory_file&) = delete;
    memory_file& operator=(const memory_file&) = delete;
};

}  // namespace

// A 10-character board name that opens the message gives 10 + 6 = 16; a long message that opens
// otherwise gives 24 + 6 = 30.
std::size_t preview_characters(const ad_data& ad) {
    std::size_t n = std::min(ad.message.size(), name_most);
    if (ad.message.starts_with(ad.board)) n = std::min(ad.board.size(), name_most);
    return n + window_characters;
}

preview record_preview(const ad_data& ad) {
    if (!use_ad({ad.palette, ad.picture, ad.font, ad.screen, ad.message, ad.board}))
        throw std::runtime_error("the ad's parts are not of the sizes the intro takes");
    const std::size_t characters = preview_characters(ad);

    // The first run finds the colours: one palette for every frame where
    // they are 255 or fewer, else red, green and blue.
    std::vector<std::uint32_t> colours;
    std::unordered_map<std::uint32_t, std::uint8_t> index_of;
    bool indexed = true;
    play(characters, [&](std::span<const std::uint8_t, framebuffer_size> pixels,
                         const std::array<std::uint32_t, 256>& rgb) {
        bool used[256] = {};
        for (const std::uint8_t p : pixels) used[p] = true;
        for (int i = 0; i < 256; ++i) {
            if (!used[i] || index_of.count(rgb[static_cast<std::size_t>(i)])) continue;
            // A 256th distinct colour ends indexed mode for good. index_of stops growing then, so
            // later colours may be listed more than once, which the search for a free key below
            // tolerates.
            if (colours.size() == 255) indexed = false;
            if (indexed)
                index_of[rgb[static_cast<std::size_t>(i)]] = static_cast<std::uint8_t>(colours.size());
            colours.push_back(rgb[static_cast<std::size_t>(i)]);
        }
    });
    if (colours.empty()) throw std::runtime_error("the intro showed no picture to preview");
    std::vector<std::uint8_t> palette;
    std::uint32_t key = 0xFF00FF;
    if (indexed) {
        for (const std::uint32_t c : colours)
            palette.insert(palette.end(), {static_cast<std::uint8_t>(c >> 16),
                                           static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)});
    } else {
        while (std::find(colours.begin(), colours.end(), key) != colours.end()) key = (key + 1) & 0xFFFFFF;
    }

    memory_file file;
    preview out;
    {
        std::optional<record::apng_writer> writer;
        writer.emplace(
            file.f, screen_width, screen_height,
            indexed ? record::apng_writer::colour_type::indexed : record::apng_writer::colour_type::rgb,
            palette, key, 9);
        std::vector<std::uint8_t> image(framebuffer_size * (indexed ? 1 : 3));
        play(characters, [&](std::span<const std::uint8_t, framebuffer_size> pixels,
                             const std::array<std::uint32_t, 256>& rgb) {
            if (indexed) {
                // at() throws if this run shows a colour the first did not, instead of storing a
                // wrong index.
                for (std::size_t i = 0; i < pixels.size(); ++i) image[i] = index_of.at(rgb[pixels[i]]);
            } else {
                for (std::size_t i = 0; i < pixels.size(); ++i) {
                    const std::uint32_t c = rgb[pixels[i]];
                    image[3 * i] = static_cast<std::uint8_t>(c >> 16);
                    image[3 * i + 1] = static_cast<std::uint8_t>(c >> 8);
                    image[3 * i + 2] = static_cast<std::uint8_t>(c);
                }
            }
            // Adding the image twice gives it the time of the dropped refresh as well as its own.
            for (std::uint64_t k = 0; k < refreshes_an_image; ++k) writer->add(image);
        });
        writer->finish();
        out.frames = writer->frames_written();
        out.refreshes = writer->refreshes_added();
    }
    if (std::fflush(file.f) != 0)
        throw std::runtime_error(std::string("cannot make the preview: ") + std::strerror(errno));
    out.png.assign(reinterpret_cast<const std::uint8_t*>(file.data),
                   reinterpret_cast<const std::uint8_t*>(file.data) + file.size);
    return out;
}

}  // namespace ad
