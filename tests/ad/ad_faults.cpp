// The ad tests' broken ads, one fault each (ad_faults.h).
#include "ad_faults.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "ad_format.h"
#include "ad_test_support.h"
#include "png_io.h"
#include "png_write.h"

namespace fs = std::filesystem;

namespace ad_test {

// Edits of one of the ad's PNG sheets, through its pixels or palette.
void edit_sheet(const fs::path& file, const std::function<void(png_io::indexed_image&)>& edit) {
    png_io::indexed_image image = png_io::read_indexed(file.string());
    edit(image);
    png_io::write_indexed(file.string(), image);
}
void set_pixel(const fs::path& file, int x, int y, std::uint8_t v) {
    edit_sheet(file, [&](png_io::indexed_image& i) { i.pixels[static_cast<std::size_t>(y * 320 + x)] = v; });
}
void write_text(const fs::path& file, const std::string& text) {
    ad_test::write_bytes(file, std::vector<std::uint8_t>(text.begin(), text.end()));
}
// The built-in exit screen as ANSI art with `extra` after it.
void ans_screen(const fs::path& dir, const std::string& before, const std::string& after) {
    fs::remove(dir / "exit_screen.bin");
    std::vector<std::uint8_t> ans(before.begin(), before.end());
    ad::report r;
    const std::vector<std::uint8_t> cells =
        ad::read_bin_screen(ad_test::read_bytes(AD_BUILTIN_DIR "/exit_screen.bin"), "x", r);
    std::vector<std::uint8_t> art = ad::write_ans_screen(cells);
    // Before the end-of-file byte and the SAUCE record.
    const auto eof = std::find(art.begin(), art.end(), 0x1A);
    art.erase(eof, art.end());
    ans.insert(ans.end(), art.begin(), art.end());
    ans.insert(ans.end(), after.begin(), after.end());
    ad_test::write_bytes(dir / "exit_screen.ans", ans);
}
// A PNG whose header says width x height, and nothing after it.
void png_header_only(const fs::path& file, std::uint32_t width, std::uint32_t height) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    png_write::start(out);
    std::vector<std::uint8_t> ihdr;
    png_write::put32(ihdr, width);
    png_write::put32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0});
    png_write::chunk(out, "IHDR", ihdr);
    std::fclose(out);
}

void PrintTo(const fault& f, std::ostream* out) { *out << f.name; }

const std::vector<fault>& faults() {
    static const std::vector<fault> all = {
        {"HugePictureHeader",
         [](const fs::path& d) { png_header_only(d / "picture.png", 30000, 30000); },
         {"picture.png: error:", "30000 x 30000 pixels, not 320 x 200"}},
        {"PictureNotIndexed",
         [](const fs::path& d) {
             png_io::write_rgb((d / "picture.png").string(), 320, 200, std::vector<std::uint8_t>(192000, 0));
         },
         {"picture.png: error:", "not an 8-bit indexed PNG"}},
        {"PictureCutShort",
         [](const fs::path& d) {
             std::vector<std::uint8_t> b = ad_test::read_bytes(d / "picture.png");
             b.resize(b.size() / 2);
             ad_test::write_bytes(d / "picture.png", b);
         },
         {"picture.png: error:"}},
        {"PictureLongerThanItsFormatAllows",
         [](const fs::path& d) {
             std::vector<std::uint8_t> b = ad_test::read_bytes(d / "picture.png");
             b.resize(3u << 20, 0);
             ad_test::write_bytes(d / "picture.png", b);
         },
         {"picture.png: error:", "3145728 bytes, more than the 1048576"}},
        {"PaletteNotSixBit",
         [](const fs::path& d) {
             for (const char* f : {"picture.png", "font.png"})
                 edit_sheet(d / f, [](png_io::indexed_image& i) { i.palette[3 * 17] = 131; });
         },
         {"picture.png: error:", "palette entry 17 red is 131"}},
        {"FontRampChanged",
         [](const fs::path& d) {
             for (const char* f : {"picture.png", "font.png"})
                 edit_sheet(d / f,
                            [](png_io::indexed_image& i) { i.palette[3 * 250 + 2] = ad::stored_level(20); });
         },
         {"picture.png: error:", "palette entry 250 is 0, 8, 20, not 0, 8, 39"}},
        {"MirrorRampChanged",
         [](const fs::path& d) {
             for (const char* f : {"picture.png", "font.png"})
                 edit_sheet(d / f,
                            [](png_io::indexed_image& i) { i.palette[3 * 243 + 1] = ad::stored_level(9); });
         },
         {"picture.png: error:", "palette entry 243 is 0, 9, 23", "mirror"}},
        {"EntryZeroNotBlack",
         [](const fs::path& d) {
             for (const char* f : {"picture.png", "font.png"})
                 edit_sheet(d / f, [](png_io::indexed_image& i) { i.palette[0] = ad::stored_level(1); });
         },
         {"picture.png: error:", "palette entry 0 is 1, 0, 0, not 0, 0, 0 (black"}},
        {"PictureInkInTheBand",
         [](const fs::path& d) { set_pixel(d / "picture.png", 200, 120, 100); },
         {"picture.png: error:", "pixel (200, 120) is entry 100", "band"}},
        {"PictureInkInTheMirror",
         [](const fs::path& d) { set_pixel(d / "picture.png", 319, 193, 100); },
         {"picture.png: error:", "pixel (319, 193) is entry 100", "mirror"}},
        {"FontPaletteNotThePictures",
         [](const fs::path& d) {
             edit_sheet(d / "font.png", [](png_io::indexed_image& i) { i.palette[3 * 5] ^= 4; });
         },
         {"font.png: error:", "palette entry 5 differs from picture.png"}},
        {"FontInkInACellsTopRow",
         [](const fs::path& d) { set_pixel(d / "font.png", 40, 30, 250); },
         {"font.png: error:", "glyph 'L' (cell at (30, 30))", "pixel (40, 30)", "top row"}},
        {"FontInkInTheBlankCell",
         [](const fs::path& d) { set_pixel(d / "font.png", 100, 100, 250); },
         {"font.png: error:", "pixel (100, 100)", "rows 90 to 199"}},
        {"FontInkBesideTheCells",
         [](const fs::path& d) { set_pixel(d / "font.png", 305, 10, 250); },
         {"font.png: error:", "pixel (305, 10)", "outside the glyph cells"}},
        {"FontColourOffTheRamp",
         [](const fs::path& d) { set_pixel(d / "font.png", 15, 15, 17); },
         {"font.png: error:", "pixel (15, 15) is entry 17", "248 to 254"}},
        {"FontMissing",
         [](const fs::path& d) { fs::remove(d / "font.png"); },
         {"font.png: error:", "missing"}},
        {"MessageEmpty",
         [](const fs::path& d) { write_text(d / "message.txt", "\n"); },
         {"message.txt: error:", "is empty"}},
        {"MessageTooLong",
         [](const fs::path& d) { write_text(d / "message.txt", std::string(501, 'A') + "      "); },
         {"message.txt: error:", "507 bytes, more than the 502"}},
        {"MessageOverFiveHundred",
         [](const fs::path& d) { write_text(d / "message.txt", std::string(495, 'A') + "      "); },
         {"message.txt: error:", "501 characters, more than the 500"}},
        {"MessageWithANul",
         [](const fs::path& d) { write_text(d / "message.txt", std::string("AB\0CD", 5) + "      "); },
         {"message.txt: error:", "character 3 is a NUL byte"}},
        {"MessageSpeedDrifts",
         [](const fs::path& d) { write_text(d / "message.txt", "FAST+ER       "); },
         {"message.txt: error:", "add up to +1"},
         1},
        {"MessageSpeedBelowOne",
         [](const fs::path& d) { write_text(d / "message.txt", "SLOW--ER++       "); },
         {"message.txt: error:", "on the first pass, at character 6 the speed becomes 0"},
         1},
        {"ScreenBinTenRows",
         [](const fs::path& d) {
             ad_test::write_bytes(d / "exit_screen.bin", std::vector<std::uint8_t>(1600, 7));
         },
         {"exit_screen.bin: error:", "10 rows of 80 cells; the exit screen has 9"}},
        {"ScreenBinNotRows",
         [](const fs::path& d) {
             ad_test::write_bytes(d / "exit_screen.bin", std::vector<std::uint8_t>(1000, 7));
         },
         {"exit_screen.bin: error:", "1000 bytes, not rows of 80 cells"}},
        {"ScreenAnsTextBelowRowNine",
         [](const fs::path& d) { ans_screen(d, "", "More text\r\n"); },
         {"exit_screen.ans: error:", "row 10, column 1", "the exit screen has 9 rows"}},
        {"ScreenAnsColouredBlanksBelowRowNine",
         [](const fs::path& d) { ans_screen(d, "", "  \x1b[44m  \x1b[0m\r\n   \r\n"); },
         {"exit_screen.ans: error:", "row 10, column 3", "the exit screen has 9 rows"}},
        {"ScreenAns256Colours",
         [](const fs::path& d) { ans_screen(d, "\x1b[38;5;200m", ""); },
         {"exit_screen.ans: error:", "SGR 38", "row 1, column 1", "outside the 16 text colours"}},
        {"ScreenAnsBrightBackground",
         [](const fs::path& d) { ans_screen(d, "\x1b[104m", ""); },
         {"exit_screen.ans: error:", "SGR 104", "bright background"}},
        {"ScreenAnsPastColumnEighty",
         [](const fs::path& d) { ans_screen(d, "\x1b[80C\r", ""); },
         {"exit_screen.ans: error:", "runs past column 80"}},
        {"ScreenAnsUnknownSequence",
         [](const fs::path& d) { ans_screen(d, "\x1b[3q", ""); },
         {"exit_screen.ans: error:", "ESC[3q", "not supported"}},
        {"ScreenAnsQuestionMarkInSgr",
         [](const fs::path& d) { ans_screen(d, "\x1b[1;?m", ""); },
         {"exit_screen.ans: error:", "ESC[1;?m", "not a number"}},
        {"ScreenAnsQuestionMarksInAMode",
         [](const fs::path& d) { ans_screen(d, "\x1b[??h", ""); },
         {"exit_screen.ans: error:", "ESC[??h", "not a number"}},
        {"ScreenAnsQuestionMarksInAnUnknownSequence",
         [](const fs::path& d) { ans_screen(d, "\x1b[?;?x", ""); },
         {"exit_screen.ans: error:", "ESC[?;?x", "not a number"}},
        {"ScreenBothForms",
         [](const fs::path& d) { write_text(d / "exit_screen.ans", "A"); },
         {"exit_screen.ans: error:", "both there"}},
        {"ScreenMissing",
         [](const fs::path& d) { fs::remove(d / "exit_screen.bin"); },
         {"exit_screen.bin: error:", "missing"}},
        {"BoardEmpty",
         [](const fs::path& d) { write_text(d / "board.txt", "\n"); },
         {"board.txt: error:", "holds no name"}},
        {"BoardTwoLines",
         [](const fs::path& d) { write_text(d / "board.txt", "Cobalt\nLighthouse\n"); },
         {"board.txt: error:", "character 7 ends a line"}},
        {"BoardOverThirtyFive",
         [](const fs::path& d) { write_text(d / "board.txt", std::string(36, 'B') + "\n"); },
         {"board.txt: error:", "36 characters, more than the 35"}},
        {"BoardLongerThanALine",
         [](const fs::path& d) { write_text(d / "board.txt", std::string(4000, 'B')); },
         {"board.txt: error:", "4000 bytes, more than the 37"}},
        {"BoardNotPrintable",
         [](const fs::path& d) { write_text(d / "board.txt", "Cobalt\x1b[2JLighthouse"); },
         {"board.txt: error:", "character 7 is byte 27", "printable ASCII"}},
        {"BoardOutsideAscii",
         [](const fs::path& d) { write_text(d / "board.txt", "Caf\xc3\xa9 Lighthouse"); },
         {"board.txt: error:", "character 4 is byte 195"}},
        {"BoardSpaceAround",
         [](const fs::path& d) { write_text(d / "board.txt", " Cobalt Lighthouse\n"); },
         {"board.txt: error:", "starts or ends with a space"}},
    };
    return all;
}

}  // namespace ad_test
