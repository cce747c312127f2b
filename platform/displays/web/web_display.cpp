#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "crt_look.h"
#include "machine.h"
#include "text_image.h"
#include "web.h"
#include "web_keys.h"
#include "web_timing.h"

// What the page's presenter (web/presenter.js) offers; web_imports.js
// passes each call on to it.
extern "C" {
// Sleeps until the next animation frame (an asynchronous import).
void web_wait_frame();
// The current frame's timestamp on the animation-frame timeline, in ms
// (before the first frame: when the program started).
double web_frame_ms();
// 1 when the page was hidden since the previous frame.
int web_was_hidden();
// Refresh `refresh`, of which `rows` rows from `first_row` changed since the
// last call (none: the same picture again): its 320 x 200 colour indexes,
// the colour table as 256 RGBA pixels (`colours_changed` when it differs
// from the last call's) and the picture as 320 x 200 RGBA pixels. The page
// draws from the indexes and the table where it has WebGL, else from the
// RGBA pixels.
void web_present(const std::uint8_t* indexes, const std::uint8_t* colours, int colours_changed,
                 const std::uint8_t* rgba, double refresh, int first_row, int rows);
// The machine set a video mode.
void web_mode(int mode);
// The text screen: `width` x `height` RGBA dots and its rows as UTF-8.
void web_show_text(const std::uint8_t* rgba, int width, int height, const char* rows, int length);
// What the program printed (UTF-8).
void web_print(const char* text, int length);
// The display holds after refresh `refresh` (a test's hook).
void web_held(double refresh);
}

namespace platform {

namespace {

class web_display;
web_display* current_display = nullptr;

// Keys wait here until the machine polls; the page's events arrive while
// the program sleeps.
std::deque<std::uint8_t> page_keys;
// The refresh after which the display holds (a test's hook); none: never.
std::uint64_t hold_after = UINT64_MAX;

class web_display final : public display {
public:
    web_display() { current_display = this; }
    ~web_display() override {
        if (current_display == this) current_display = nullptr;
    }

    void mode_changed(machine&, int mode) override {
        present_kept();
        web_mode(mode);
    }

    void refresh(machine&, std::uint64_t number, const video_state& shown) override {
        // The first refresh is due when the program starts (on the frame
        // timeline), so that it is drawn before the first frame is painted.
        if (number == 1 && !clock_.anchored()) clock_.frame(frame_ms_to_ns(web_frame_ms()), number);
        if (number > hold_after || !clock_.due(number)) {
            present_kept();
            while (number > hold_after || !clock_.due(number)) next_frame(number);
        }
        if (shown.mode != video_mode_graphics) return;
        keep(number, shown);
    }

    void poll_input(machine& m) override {
        while (!page_keys.empty()) {
            m.push_key(page_keys.front());
            page_keys.pop_front();
        }
    }

    void wait_for_input(machine& m) override {
        present_kept();
        while (page_keys.empty()) next_frame(m.refreshes() + 1);
        poll_input(m);
    }

    void shutdown(machine&) override { present_kept(); }

    // The refresh handed to the page last, as the machine showed it.
    std::span<const std::uint8_t, framebuffer_size> kept_pixels() const { return kept_pixels_; }
    std::span<const std::uint8_t, dac_size> kept_dac() const { return kept_dac_; }

private:
    void next_frame(std::uint64_t waiting) {
        if (waiting > hold_after) {
            if (held_ != hold_after) web_held(static_cast<double>(hold_after));
            held_ = hold_after;
        }
        web_wait_frame();
        if (web_was_hidden() || waiting > hold_after) clock_.pause();
        if (waiting <= hold_after) clock_.frame(frame_ms_to_ns(web_frame_ms()), waiting);
    }

    // The refresh due last so far: shown when the next one is not yet due.
    // Notes which rows changed since the picture was last drawn.
    void keep(std::uint64_t number, const video_state& shown) {
        const std::uint64_t kept_before = kept_refresh_;
        kept_refresh_ = number;
        if (!std::equal(shown.dac.begin(), shown.dac.end(), kept_dac_.begin())) {
            std::copy(shown.dac.begin(), shown.dac.end(), kept_dac_.begin());
            colours_changed_ = true;
            mark_rows(0, screen_height);
        }
        constexpr auto width = static_cast<std::size_t>(screen_width);
        int first = 0, last = screen_height;
        // A row the machine has not stored into since the refresh kept
        // before is as kept; the others are compared.
        auto row_equal = [&](int row) {
            if (shown.stored && (*shown.stored)[static_cast<std::size_t>(row)] <= kept_before) return true;
            const std::size_t at = static_cast<std::size_t>(row) * width;
            return std::equal(shown.pixels.begin() + at, shown.pixels.begin() + at + width,
                              kept_pixels_.begin() + at);
        };
        while (first < last && row_equal(first)) ++first;
        while (last > first && row_equal(last - 1)) --last;
        if (first == last) return;
        const std::size_t from = static_cast<std::size_t>(first) * width,
                          to = static_cast<std::size_t>(last) * width;
        std::copy(shown.pixels.begin() + from, shown.pixels.begin() + to, kept_pixels_.begin() + from);
        mark_rows(first, last);
    }

    void mark_rows(int first, int last) {
        changed_first_ = std::min(changed_first_, first);
        changed_last_ = std::max(changed_last_, last);
    }

    // Draws the kept refresh: the rows that changed through the colour table
    // into RGBA, handed to the page with the refresh's number.
    void present_kept() {
        if (kept_refresh_ == shown_refresh_) return;
        shown_refresh_ = kept_refresh_;
        const int first = changed_first_, last = std::max(changed_last_, changed_first_);
        const bool colours_changed = colours_changed_;
        if (colours_changed) {
            colours_ =
                dac_to_pixels(kept_dac_, pixel_layout{.red_shift = 0, .green_shift = 8, .blue_shift = 16});
            for (std::uint32_t& c : colours_) c |= 0xFF000000U;
            colours_changed_ = false;
        }
        if (first < last) {
            const auto end = static_cast<std::size_t>(last) * screen_width;
            for (std::size_t i = static_cast<std::size_t>(first) * screen_width; i < end; ++i)
                rgba_[i] = colours_[kept_pixels_[i]];
        }
        changed_first_ = screen_height;
        changed_last_ = 0;
        web_present(kept_pixels_.data(), reinterpret_cast<const std::uint8_t*>(colours_.data()),
                    colours_changed ? 1 : 0, reinterpret_cast<const std::uint8_t*>(rgba_.data()),
                    static_cast<double>(kept_refresh_), first, last - first);
    }

    frame_clock clock_;
    std::uint64_t held_ = 0;
    std::uint64_t kept_refresh_ = 0;
    std::uint64_t shown_refresh_ = 0;
    int changed_first_ = 0, changed_last_ = screen_height;  // rows to draw again: all at first
    bool colours_changed_ = true;
    std::array<std::uint32_t, 256> colours_{};  // kept_dac_ as RGBA
    std::array<std::uint8_t, framebuffer_size> kept_pixels_{};
    std::array<std::uint8_t, dac_size> kept_dac_{};
    std::array<std::uint32_t, framebuffer_size> rgba_{};
};

// What the program prints, and its text screen once it has set mode 3: the
// recorder's image of the screen (every one of its rows) and its plain rows.
class web_console final : public console {
public:
    void write(std::string_view bytes) override { web_print(bytes.data(), static_cast<int>(bytes.size())); }

    void show(const text_screen& screen) override {
        const textmode::text_image image =
            textmode::render_text_screen(screen.cells, screen.rows, screen.dac);
        const int height = screen.rows * textmode::cell_height;
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(image.width) *
                                       static_cast<std::size_t>(height) * 4);
        for (std::size_t i = 0; i < rgba.size() / 4; ++i) {
            const bool drawn = i * 3 < image.rgb.size();  // rows past the last in use are black
            for (std::size_t c = 0; c < 3; ++c) rgba[i * 4 + c] = drawn ? image.rgb[i * 3 + c] : 0;
            rgba[i * 4 + 3] = 0xFF;
        }
        const std::string rows = plain_rows(screen);
        web_show_text(rgba.data(), image.width, height, rows.data(), static_cast<int>(rows.size()));
    }
};

}  // namespace

int play_on_web(int (*entry)(), void (*reset)()) {
    page_keys.clear();
    if (reset) reset();
    install_machine(std::make_unique<web_display>(), {}, std::make_unique<web_console>());
    const int status = run_program(entry);
    remove_machine();
    return status;
}

}  // namespace platform

// What the page calls.
extern "C" {

// Where the page writes a key's name (UTF-8, NUL-terminated) before
// web_key_down.
EMSCRIPTEN_KEEPALIVE char* web_key_name() {
    static char name[64];
    return name;
}

// A key went down on the page (its name in web_key_name): 1 when the intro
// takes it (the page then stops the browser's default), 2 for the page's
// full-screen key, 3 for its look's, 0 when it is the browser's.
EMSCRIPTEN_KEEPALIVE int web_key_down(int modifiers, int repeat) {
    const platform::web_key_meaning meaning =
        platform::map_web_key(web_key_name(), static_cast<unsigned>(modifiers), repeat != 0);
    switch (meaning.action) {
        case platform::web_key_action::bytes:
            if (!platform::current_display) return 0;
            platform::page_keys.insert(platform::page_keys.end(), meaning.bytes.begin(), meaning.bytes.end());
            return 1;
        case platform::web_key_action::toggle_fullscreen:
            return 2;
        case platform::web_key_action::toggle_look:
            return 3;
        case platform::web_key_action::none:
            break;
    }
    return 0;
}

// The monitor's look where the page has no WebGL for it: the refresh
// handed over last drawn by crt_look at width x height (the picture's box)
// into web_crt_pixels() as RGBA, what changed since the last call only
// unless `everything`. Returns how many rectangles it drew, each as x, y,
// width, height in web_crt_rects(); -1 when there is nothing to draw.
namespace {
platform::crt_renderer page_crt;
std::vector<std::uint32_t> page_crt_pixels;
std::vector<int> page_crt_rects;
}  // namespace

EMSCRIPTEN_KEEPALIVE int web_crt_draw(int width, int height, int everything) {
    if (!platform::current_display || width < 1 || height < 1 || width > 16384 || height > 16384) return -1;
    if (page_crt.width() != width || page_crt.height() != height) {
        page_crt.resize(width, height,
                        platform::pixel_layout{.red_shift = 0, .green_shift = 8, .blue_shift = 16});
        page_crt_pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                               0xFF000000U);
        everything = 1;
    }
    const std::vector<platform::crt_rect>& drawn =
        page_crt.update(platform::current_display->kept_pixels(), platform::current_display->kept_dac(),
                        page_crt_pixels.data(), width, everything != 0);
    page_crt_rects.clear();
    for (const platform::crt_rect& r : drawn) {
        for (int y = r.y; y < r.y + r.h; ++y) {
            std::uint32_t* row =
                page_crt_pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            for (int x = r.x; x < r.x + r.w; ++x) row[x] |= 0xFF000000U;
        }
        page_crt_rects.insert(page_crt_rects.end(), {r.x, r.y, r.w, r.h});
    }
    return static_cast<int>(drawn.size());
}

EMSCRIPTEN_KEEPALIVE std::uint32_t* web_crt_pixels() { return page_crt_pixels.data(); }
EMSCRIPTEN_KEEPALIVE int* web_crt_rects() { return page_crt_rects.data(); }

// A tap on the picture: a key (space) while the program plays.
EMSCRIPTEN_KEEPALIVE int web_tap() {
    if (!platform::current_display) return 0;
    platform::page_keys.push_back(' ');
    return 1;
}

// Hold after refresh `refresh` (0 or less: never).
EMSCRIPTEN_KEEPALIVE void web_hold(double refresh) {
    platform::hold_after = refresh > 0 ? static_cast<std::uint64_t>(refresh) : UINT64_MAX;
}
}
