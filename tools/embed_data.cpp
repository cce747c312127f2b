// Turns an ad folder (docs/ad-format.md; the built-in one is data/) into the
// read-only arrays of builtin.h.
//
//   embed_data AD_DIR OUT.cpp [DETAILS.txt [BOARD.txt]]
//
// The ad is read and checked by ad_format, the same code bbs-intro-ad check
// runs, so a bad ad stops the build with the same lines before any C++ is
// written; warnings are printed and the build goes on. The palette comes
// from the picture's PNG palette: each 6-bit component v is kept there as
// (v << 2) | (v >> 4) and read back as byte >> 2. The wave table is computed
// in double precision (dos_pack.h), so every build gets the same bytes. With
// DETAILS.txt the exit screen's rows are written there too, as plain UTF-8
// lines (the page shows them where the intro cannot play), and with
// BOARD.txt the board's name as one line (the page's title).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ad_format.h"
#include "dos_pack.h"
#include "program_options.h"
#include "text_screen.h"

namespace {

constexpr platform::program_about about{
    "embed_data",
    "usage: embed_data AD_DIR OUT.cpp [DETAILS.txt [BOARD.txt]]\n"
    "\n"
    "Build-time tool: checks the ad in AD_DIR (docs/ad-format.md; the built-in\n"
    "one is data/) and turns it into the arrays of builtin.h (the picture and\n"
    "font sheets, their palette, the exit screen, the scroller's message and its\n"
    "wave table), written to OUT.cpp; with DETAILS.txt the exit screen's rows\n"
    "(the board's details) are written there as plain UTF-8 lines, and with\n"
    "BOARD.txt the board's name as one line. Problems are\n"
    "printed one a line, naming the file and the place; warnings do not stop it.\n"
    "\n"
    "Options: --help (this text), --version.\n"
    "Exit status: 0 written, 1 a bad ad or a failed write, 2 bad usage.\n",
    INTRO_VERSION};

void emit(std::ostringstream& out, const char* declaration, const std::vector<std::uint8_t>& bytes) {
    out << declaration << " = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 24 == 0) out << "\n   ";
        out << ' ' << static_cast<int>(bytes[i]) << ',';
    }
    out << "\n};\n\n";
}

// Written whole or not at all: a failed write leaves no half file.
bool write_whole(const std::string& target, const std::string& text) {
    const std::string partial = target + ".partial";
    {
        std::ofstream file(partial, std::ios::binary);
        file << text;
        if (!file) {
            std::fprintf(stderr, "embed_data: cannot write %s\n", partial.c_str());
            std::remove(partial.c_str());
            return false;
        }
    }
    if (std::rename(partial.c_str(), target.c_str()) != 0) {
        std::fprintf(stderr, "embed_data: cannot write %s\n", target.c_str());
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && argv[1][0] == '-' && argv[1][1])
        if (const auto status = platform::read_command_line(argc, argv, about)) return *status;
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: embed_data AD_DIR OUT.cpp [DETAILS.txt [BOARD.txt]]\n");
        return 2;
    }
    ad::report report;
    const std::optional<ad::ad_data> ad = ad::load(argv[1], report);
    for (const std::string& line : report.lines()) std::fprintf(stderr, "%s\n", line.c_str());
    if (!ad) {
        std::fprintf(stderr, "embed_data: %s is not a valid ad (docs/ad-format.md)\n", argv[1]);
        return 1;
    }

    const std::vector<std::uint8_t> wave = ad::wave_table();
    // The message's bytes, then NULs up to the array's 501.
    std::vector<std::uint8_t> message(ad->message.begin(), ad->message.end());
    message.resize(ad::message_max + 1, 0);

    std::ostringstream out;
    out << "// Made by embed_data from an ad folder; edit its files instead.\n"
           "#include \"builtin.h\"\n\n";
    emit(out, "std::array<std::uint8_t, 768> intro_palette", ad->palette);
    emit(out, "std::array<std::uint8_t, 64000> intro_picture", ad->picture);
    emit(out, "std::array<std::uint8_t, 64000> font_sheet", ad->font);
    emit(out, "const std::array<std::uint8_t, 320> wave_table", wave);
    emit(out, "std::array<std::uint8_t, 1440> exit_screen", ad->screen);
    out << "std::array<char, 501> scroll_message = {";
    for (std::size_t i = 0; i < message.size(); ++i) {
        if (i % 24 == 0) out << "\n   ";
        // Bytes 128 to 255 as character literals, which fit a char whether
        // it is signed or not.
        if (message[i] < 128) {
            out << ' ' << static_cast<int>(message[i]) << ',';
        } else {
            char literal[16];
            std::snprintf(literal, sizeof literal, " '\\x%02x',", message[i]);
            out << literal;
        }
    }
    out << "\n};\n\n";
    // The board's name: printable ASCII, checked.
    std::vector<std::uint8_t> board(ad->board.begin(), ad->board.end());
    board.resize(ad::board_max + 1, 0);
    emit(out, "std::array<char, 36> board_name", board);

    if (!write_whole(argv[2], out.str())) return 1;
    if (argc >= 4) {
        const platform::text_screen screen{
            .cells = ad->screen, .rows = ad::screen_rows, .cursor_column = 1, .cursor_row = 1, .dac = {}};
        if (!write_whole(argv[3], platform::plain_rows(screen))) return 1;
    }
    if (argc == 5 && !write_whole(argv[4], ad->board + "\n")) return 1;
    return 0;
}
