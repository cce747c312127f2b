// The 16-colour output for a board's callers and ANSI terminals: the cells
// drawn in code page 437, UTF-8 or ASCII, with and without bright
// backgrounds, read back by a model of an ANSI-BBS terminal; the text
// screen as a board sends it; and the choice of it for the local player.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ansi_cells.h"
#include "ansi_colours.h"
#include "ansi_text.h"
#include "builtin.h"
#include "cp437.h"
#include "layout.h"
#include "picture_scaler.h"
#include "terminal_choice.h"

namespace {

using namespace platform::term;

using pixels_t = std::array<std::uint8_t, framebuffer_size>;
using dac_t = std::array<std::uint8_t, platform::dac_size>;

// A terminal as a board's callers have them: cursor moves, ED, SGR 0, 1, 5,
// 30 to 37, 40 to 47, 90 to 97, 100 to 107; bold as the bright foreground,
// blink as the bright background where iCE colour is on. No autowrap.
class bbs_terminal {
public:
    struct cell_state {
        std::uint8_t ch = ' ';
        int fg = 7, bg = 0;
        bool blink = false;
    };

    bbs_terminal(int columns, int rows, charset glyphs, bool ice)
        : columns_(columns),
          rows_(rows),
          glyphs_(glyphs),
          ice_(ice),
          cells_(static_cast<std::size_t>(columns * rows)) {}

    void apply(std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size();) {
            const auto c = static_cast<std::uint8_t>(bytes[i]);
            if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                std::size_t j = i + 2;
                std::string params;
                while (j < bytes.size() &&
                       ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';' || bytes[j] == '?'))
                    params += bytes[j++];
                ASSERT_LT(j, bytes.size()) << "a sequence cut short";
                control(params, bytes[j]);
                i = j + 1;
                continue;
            }
            if (c == '\r') {
                x_ = 0;
                ++i;
                continue;
            }
            std::uint8_t shown = c;
            std::size_t length = 1;
            if (glyphs_ == charset::utf8 && c >= 0x80) {
                const auto u = platform::decode_utf8(
                    {reinterpret_cast<const std::uint8_t*>(bytes.data()) + i, bytes.size() - i});
                ASSERT_EQ(u.status, platform::utf8_status::valid);
                shown = platform::unicode_to_cp437(u.code_point).value_or('?');
                length = u.length;
            }
            if (glyphs_ == charset::ascii) {
                EXPECT_LT(c, 0x80) << "ASCII only";
            }
            EXPECT_NE(c, 0xFF) << "never a byte FFh";
            put(shown);
            i += length;
        }
    }

    const cell_state& at(int x, int y) const { return cells_[static_cast<std::size_t>(y * columns_ + x)]; }
    // The cell's upper and lower pixel in ANSI colours (-1: not half blocks).
    cell pixels(int x, int y) const {
        const cell_state& s = at(x, y);
        const auto fg = static_cast<std::uint32_t>(s.fg), bg = static_cast<std::uint32_t>(s.bg);
        switch (s.ch) {
            case 0xDF:
                return {fg, bg};
            case 0xDC:
                return {bg, fg};
            case 0xDB:
                return {fg, fg};
            case ' ':
                return {bg, bg};
            default:
                return {0xFFFFFFFF, 0xFFFFFFFF};
        }
    }
    int cursor_column() const { return x_; }
    int cursor_row() const { return y_; }

private:
    int fg() const { return fg_ + (bold_ && fg_ < 8 ? 8 : 0); }
    int bg() const { return bg_ + (ice_ && blink_ && bg_ < 8 ? 8 : 0); }

    void put(std::uint8_t c) {
        cells_[static_cast<std::size_t>(y_ * columns_ + x_)] = {c, fg(), bg(), !ice_ && blink_};
        if (x_ < columns_ - 1) ++x_;
    }

    void control(const std::string& params, char final) {
        std::vector<int> n;
        std::size_t from = 0;
        const bool priv = !params.empty() && params[0] == '?';
        const std::string p = priv ? params.substr(1) : params;
        while (from <= p.size()) {
            const std::size_t to = std::min(p.find(';', from), p.size());
            n.push_back(to > from ? std::stoi(p.substr(from, to - from)) : 0);
            from = to + 1;
        }
        if (priv) return;  // modes: cursor, autowrap, iCE (set by the link)
        switch (final) {
            case 'H':
                y_ = std::clamp((n[0] ? n[0] : 1) - 1, 0, rows_ - 1);
                x_ = std::clamp((n.size() > 1 && n[1] ? n[1] : 1) - 1, 0, columns_ - 1);
                break;
            case 'C':
                x_ = std::min(columns_ - 1, x_ + (n[0] ? n[0] : 1));
                break;
            case 'J':
                ASSERT_EQ(n[0], 2);
                for (auto& c : cells_) c = {' ', fg(), bg(), false};
                break;
            case 'm':
                for (const int v : n) {
                    if (v == 0)
                        fg_ = 7, bg_ = 0, bold_ = false, blink_ = false;
                    else if (v == 1)
                        bold_ = true;
                    else if (v == 5)
                        blink_ = true;
                    else if (v >= 30 && v <= 37)
                        fg_ = v - 30;
                    else if (v >= 40 && v <= 47)
                        bg_ = v - 40;
                    else if (v >= 90 && v <= 97)
                        fg_ = v - 90 + 8;
                    else if (v >= 100 && v <= 107)
                        bg_ = v - 100 + 8;
                    else
                        ADD_FAILURE() << "SGR " << v << " is not one a board's terminal knows";
                }
                break;
            default:
                ADD_FAILURE() << "CSI " << params << final << " is not one a board's terminal knows";
        }
    }

    int columns_, rows_;
    charset glyphs_;
    bool ice_;
    std::vector<cell_state> cells_;
    int x_ = 0, y_ = 0;
    int fg_ = 7, bg_ = 0;
    bool bold_ = false, blink_ = false;
};

void change_at_random(pixels_t& pixels, dac_t& dac, std::mt19937& rng, int step) {
    if (step % 7 == 6) {
        // A fade step: every colour a little darker.
        for (auto& v : dac) v = static_cast<std::uint8_t>(v > 2 ? v - 3 : 0);
        return;
    }
    const int first = static_cast<int>(rng() % 190), count = 1 + static_cast<int>(rng() % 12);
    for (int y = first; y < std::min(200, first + count); ++y)
        for (int x = 150; x < 320; ++x)
            pixels[static_cast<std::size_t>(y * 320 + x)] = static_cast<std::uint8_t>(rng());
}

TEST(TerminalAnsi, EachKindOfTerminalEndsUpShowingEveryRefresh) {
    const charset charsets[] = {charset::cp437, charset::utf8, charset::ascii};
    const bright_backgrounds brights[] = {bright_backgrounds::none, bright_backgrounds::ice,
                                          bright_backgrounds::aixterm};
    for (const charset glyphs : charsets)
        for (const bright_backgrounds bright : brights) {
            SCOPED_TRACE("charset " + std::to_string(static_cast<int>(glyphs)) + ", bright backgrounds " +
                         std::to_string(static_cast<int>(bright)));
            const ansi_options options{glyphs, bright};
            std::mt19937 rng(7 + static_cast<unsigned>(glyphs) * 3 + static_cast<unsigned>(bright));
            pixels_t pixels{};
            dac_t dac{};
            for (auto& v : pixels) v = static_cast<std::uint8_t>(rng());
            for (auto& v : dac) v = static_cast<std::uint8_t>(rng() % 64);
            const layout at = fit_picture(80, 25);
            bbs_terminal screen(80, 25, glyphs, bright == bright_backgrounds::ice);
            ansi_cells encoder(options);
            encoder.reset(at);
            for (int step = 0; step < 30; ++step) {
                std::string out;
                ASSERT_TRUE(encoder.draw(pixels, dac, out));
                screen.apply(out);
                const std::vector<cell> want =
                    ansi_showable(frame_cells(pixels, dac, at, colour_depth::ansi16), options);
                int wrong = 0, bright_background = 0;
                for (int y = 0; y < at.height; ++y)
                    for (int x = 0; x < at.width; ++x) {
                        wrong += screen.pixels(at.left + x, at.top + y) !=
                                 want[static_cast<std::size_t>(y * at.width + x)];
                        bright_background += screen.at(at.left + x, at.top + y).bg >= 8;
                    }
                EXPECT_EQ(wrong, 0) << "step " << step;
                if (bright == bright_backgrounds::none) {
                    EXPECT_EQ(bright_background, 0);
                }
                change_at_random(pixels, dac, rng, step);
            }
            std::string again;
            encoder.draw(pixels, dac, again);  // the last change
            again.clear();
            EXPECT_FALSE(encoder.draw(pixels, dac, again)) << "nothing changed";
            EXPECT_EQ(again, "");
        }
}

TEST(TerminalAnsi, ShowableCellsAreTheOnesTheTerminalCanDraw) {
    std::vector<cell> cells;
    for (std::uint32_t t = 0; t < 16; ++t)
        for (std::uint32_t b = 0; b < 16; ++b) cells.push_back({t, b});
    const std::vector<cell> plain = ansi_showable(cells, {charset::cp437, bright_backgrounds::none});
    const std::vector<cell> ice = ansi_showable(cells, {charset::cp437, bright_backgrounds::ice});
    const std::vector<cell> ascii = ansi_showable(cells, {charset::ascii, bright_backgrounds::none});
    EXPECT_EQ(ice, cells) << "with bright backgrounds every cell can be drawn";
    for (std::size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(std::to_string(cells[i].top) + "/" + std::to_string(cells[i].bottom));
        const cell p = plain[i];
        // One of the two may be bright, unless they are the same (a full block).
        EXPECT_TRUE(p.top < 8 || p.bottom < 8 || p.top == p.bottom);
        if (cells[i].top < 8 || cells[i].bottom < 8 || cells[i].top == cells[i].bottom) {
            EXPECT_EQ(p, cells[i]);
        } else {
            EXPECT_TRUE(p.top == cells[i].top || p.bottom == cells[i].bottom) << "only one goes dark";
        }
        EXPECT_EQ(ascii[i].top, ascii[i].bottom) << "a space shows one colour";
        EXPECT_LT(ascii[i].top, 8u) << "a dark background";
    }
    EXPECT_EQ(ascii[0x77], (cell{7, 7})) << "a cell of one colour keeps it";
}

TEST(TerminalAnsi, TheSixteenColoursAreTheNearestAsTheEyeSeesThem) {
    for (int i = 0; i < ansi_colour_count; ++i) {
        const std::uint32_t c = ansi16_rgb(i);
        EXPECT_EQ(ansi16_nearest(static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                 static_cast<std::uint8_t>(c)),
                  i);
        // An exact colour is never dithered.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(
                    ansi16_dithered(static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                    static_cast<std::uint8_t>(c), x, y),
                    i);
        EXPECT_LT(ansi16_darker(i), 8);
    }
    EXPECT_EQ(ansi16_nearest(0x10, 0x10, 0xC0), 4) << "a deep blue is blue";
    EXPECT_EQ(ansi16_nearest(0xFF, 0xFF, 0x40), 11) << "a light yellow is yellow";
    EXPECT_EQ(ansi16_nearest(0xFF, 0xFF, 0xFF, ansi_dark_count), 7) << "among the dark eight white is grey";
}

TEST(TerminalAnsi, PenChangesAreShortAndTurnAttributesOffThroughReset) {
    struct pen_case {
        pen from, to;
        bright_backgrounds bright;
        const char* bytes;
    };
    const pen_case cases[] = {
        {{-1, -1}, {7, 0}, bright_backgrounds::none, "\x1b[0;37;40m"},
        {{7, 0}, {7, 0}, bright_backgrounds::none, ""},
        {{7, 0}, {1, 0}, bright_backgrounds::none, "\x1b[31m"},
        {{7, 0}, {9, 0}, bright_backgrounds::none, "\x1b[1;31m"},
        {{9, 0}, {1, 0}, bright_backgrounds::none, "\x1b[0;31;40m"},
        {{9, 0}, {11, 0}, bright_backgrounds::none, "\x1b[33m"},
        {{1, 4}, {1, 12}, bright_backgrounds::ice, "\x1b[5m"},
        {{1, 12}, {1, 4}, bright_backgrounds::ice, "\x1b[0;31;44m"},
        {{1, 4}, {9, 12}, bright_backgrounds::aixterm, "\x1b[91;104m"},
        {{9, 12}, {1, 4}, bright_backgrounds::aixterm, "\x1b[31;44m"},
    };
    for (const auto& k : cases) {
        std::string out;
        append_ansi_pen(out, k.from, k.to, k.bright);
        EXPECT_EQ(out, k.bytes) << k.from.fg << "/" << k.from.bg << " to " << k.to.fg << "/" << k.to.bg;
    }
    // What the cells' choice counts is what is written, for every change.
    int wrong = 0;
    for (const auto bright : {bright_backgrounds::none, bright_backgrounds::ice, bright_backgrounds::aixterm})
        for (int from = -1; from < 256; ++from)
            for (int to = 0; to < 256; ++to) {
                const pen a = from < 0 ? pen{} : pen{from & 15, from >> 4}, b{to & 15, to >> 4};
                std::string out;
                append_ansi_pen(out, a, b, bright);
                wrong += out.size() != ansi_pen_length(a, b, bright);
            }
    EXPECT_EQ(wrong, 0);
}

TEST(TerminalAnsi, TheExitScreenAsABoardSendsIt) {
    const auto& cells = ::exit_screen;
    const std::vector<std::uint8_t> screen_cells(cells.begin(), cells.end());
    const std::array<std::uint8_t, platform::dac_size> dac{};
    const platform::text_screen screen{
        .cells = screen_cells, .rows = 9, .cursor_column = 1, .cursor_row = 10, .dac = dac};
    for (const charset glyphs : {charset::cp437, charset::utf8, charset::ascii}) {
        SCOPED_TRACE(static_cast<int>(glyphs));
        const std::string out = ansi_text_rows(screen, glyphs, 80);
        if (glyphs == charset::cp437) {
            EXPECT_LE(out.size(), 2048u) << "at most 2 KB";
        }
        bbs_terminal terminal(80, 25, glyphs, false);
        terminal.apply(out);
        int wrong = 0;
        for (int row = 0; row < 9; ++row)
            for (int column = 0; column < 80; ++column) {
                const std::uint8_t c = cells[platform::cell_offset(row, column)];
                const std::uint8_t a = cells[platform::cell_offset(row, column) + 1];
                const auto& got = terminal.at(column, row);
                const std::uint8_t want_char = glyphs == charset::ascii
                                                   ? static_cast<std::uint8_t>(ascii_of_cp437(c))
                                               : c == 0 || c == 0xFF ? ' '
                                                                     : c;
                const bool blank = want_char == ' ';
                wrong += got.ch != want_char || got.bg != ansi_of_vga((a >> 4) & 7) ||
                         (!blank && (got.fg != ansi_of_vga(a & 15) || got.blink != ((a & 0x80) != 0)));
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(terminal.cursor_row(), 9) << "the cursor below it, on row 10";
        EXPECT_EQ(terminal.cursor_column(), 0);
    }
}

TEST(TerminalAnsi, TheTextScreenIsCutAtTheTerminalsWidthAndNeverSendsFF) {
    std::vector<std::uint8_t> cells(80 * 2 * 2, 0);
    for (int column = 0; column < 80; ++column) {
        cells[platform::cell_offset(0, column)] = column % 2 ? 0xFF : 0xB1;
        cells[platform::cell_offset(0, column) + 1] = 0x9E;  // blinking yellow on blue
    }
    const std::array<std::uint8_t, platform::dac_size> dac{};
    const platform::text_screen screen{
        .cells = cells, .rows = 2, .cursor_column = 1, .cursor_row = 2, .dac = dac};
    const std::string out = ansi_text_rows(screen, charset::cp437, 40);
    EXPECT_EQ(out.find('\xFF'), std::string::npos);
    bbs_terminal terminal(40, 3, charset::cp437, false);
    terminal.apply(out);
    EXPECT_EQ(terminal.at(0, 0).ch, 0xB1);
    EXPECT_EQ(terminal.at(1, 0).ch, ' ');
    EXPECT_EQ(terminal.at(0, 0).fg, 11);
    EXPECT_EQ(terminal.at(0, 0).bg, 4);
    EXPECT_TRUE(terminal.at(0, 0).blink);
    EXPECT_EQ(terminal.cursor_row(), 1);
}

TEST(TerminalChoice, SixteenColoursForAnsiAndVtTerminalsAndLocalesNotUtf8) {
    struct choice_case {
        const char* what;
        const char* term;
        const char* locale;
        std::optional<charset> sixteen;  // nothing: not 16 colours
    };
    const choice_case cases[] = {
        {"xterm, UTF-8", "xterm-256color", "en_US.UTF-8", std::nullopt},
        {"xterm, no locale set", "xterm-256color", "", std::nullopt},
        {"xterm, utf8 spelt small", "xterm", "de_DE.utf8", std::nullopt},
        {"ansi, UTF-8", "ansi", "C.UTF-8", charset::utf8},
        {"ansi, no locale", "ansi", "", charset::utf8},
        {"ansi, C locale", "ansi", "C", charset::cp437},
        {"ansi-bbs, Latin-1", "ansi-bbs", "en_US.ISO-8859-1", charset::cp437},
        {"vt100, C locale", "vt100", "POSIX", charset::ascii},
        {"vt220, UTF-8", "vt220", "en_GB.UTF-8", charset::utf8},
        {"xterm, C locale", "xterm-256color", "C", charset::ascii},
        {"vte is not a vt", "vte-256color", "en_US.UTF-8", std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const auto chosen = choose_terminal({true, true, k.term, "", k.locale});
        ASSERT_TRUE(chosen);
        if (!k.sixteen) {
            EXPECT_NE(chosen->encoder, encoder_kind::ansi_cells);
            continue;
        }
        EXPECT_EQ(chosen->encoder, encoder_kind::ansi_cells);
        EXPECT_EQ(chosen->ansi.glyphs, *k.sixteen);
        EXPECT_EQ(chosen->ansi.bright, bright_backgrounds::none);
        EXPECT_NE(dynamic_cast<ansi_cells*>(open_encoder(chosen->encoder, chosen->ansi).get()), nullptr);
    }
}

}  // namespace
