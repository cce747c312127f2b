// make_art: draws the intro's built-in artwork and words.
//
// Writes into <repo>/data:
//   picture.png      320x200 indexed scene: the board's logo over a lighthouse
//                    on a rocky coast at night; the lower right is the dark sea
//                    the scroller and its reflection run over
//   font.png         320x200 indexed sheet of 30x30 scroller glyphs, same palette
//   exit_screen.bin  80x9 text screen (character, attribute) shown on exit
//   message.txt      the scroller's text
//
// Every output is checked before it is written; a failed check aborts.
// The output is deterministic: nothing depends on time or on randomness
// other than the fixed hash of noise.cpp.
//
// One file a part: palette, scene (with noise), logo, lettering (the small
// pixel letters), picture (all of them together), font_sheet, exit_screen,
// message (both from board.h), fonts and png_files (what they are drawn with
// and written through), previews; art.h holds what they share.
//
// Build:  cmake -S . -B build-art -DINTRO_ART=ON -DINTRO_TESTS=OFF -DINTRO_BENCH=OFF
//         cmake --build build-art --target make_art
// Run:    build-art/art/make_art . [preview-dir]
// With a preview directory it also writes 3x previews of the picture, the
// font sheet and the exit screen there, and prints the exit screen.

#include <fontconfig/fontconfig.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "art.h"
#include "exit_screen.h"
#include "font_sheet.h"
#include "fonts.h"
#include "message.h"
#include "palette.h"
#include "picture.h"
#include "png_files.h"
#include "previews.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    using namespace art;
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_art <repo-root> [preview-dir]\n");
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path preview = argc > 2 ? fs::path(argv[2]) : fs::path();
    const fs::path data = root / "data";
    fs::create_directories(data);
    if (!preview.empty()) fs::create_directories(preview);

    std::setvbuf(stdout, nullptr, _IONBF, 0);
    FcInit();
    const std::string logo_font = find_font("DejaVu Sans:style=Bold", "DejaVu Sans", "Bold");
    const std::string glyph_font = find_font("Nimbus Sans Narrow:style=Bold", "Nimbus Sans Narrow", "Bold");
    const std::string mono_font = find_font("DejaVu Sans Mono:style=Book", "DejaVu Sans Mono", "Book");

    const Palette pal = make_palette();

    std::vector<uint8_t> picture = make_picture(pal, logo_font, preview);
    write_png_indexed(data / "picture.png", picture, pal);
    verify_png(data / "picture.png", picture, pal);

    std::vector<uint8_t> sheet = make_font_sheet(glyph_font);
    write_png_indexed(data / "font.png", sheet, pal);
    verify_png(data / "font.png", sheet, pal);

    Screen screen = make_exit_screen();
    const std::vector<uint8_t> cells = exit_screen_bytes(screen);
    std::ofstream(data / "exit_screen.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(cells.data()), std::streamsize(cells.size()));
    check(fs::file_size(data / "exit_screen.bin") == 1440, "exit screen written");

    const std::string msg = make_message();
    std::ofstream(data / "message.txt", std::ios::binary).write(msg.data(), std::streamsize(msg.size()));
    check(fs::file_size(data / "message.txt") == 241, "message written");

    if (!preview.empty()) {
        write_preview(preview / "picture_3x.png", picture, pal, 3);
        write_preview(preview / "logo_6x.png", picture, pal, 6, 96, 0, 224, 96);
        write_preview(preview / "coast_5x.png", picture, pal, 5, 0, 20, 160, 180);
        write_preview(preview / "font_3x.png", sheet, pal, 3);
        write_preview(preview / "font_8x.png", sheet, pal, 8, 0, 0, 150, 90);
        preview_exit_screen(cells, mono_font, preview / "exit_screen.png");
        print_exit_screen(cells);
    }
    std::printf("art written to %s\n", data.string().c_str());
    return 0;
}
