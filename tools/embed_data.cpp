// Turns the artwork files of data/ into the read-only arrays of builtin.h.
//
//   embed_data PICTURE.png FONT.png EXIT_SCREEN.bin MESSAGE.txt OUT.cpp
//
// The palette comes from the picture's PNG palette: each 6-bit component v is
// kept there as (v << 2) | (v >> 4) and read back as byte >> 2. The font sheet
// must carry the same palette. The wave table is computed here, in double
// precision, so every build gets the same bytes. Any file of the wrong shape
// stops the build with a message.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "png_io.h"
#include "program_options.h"

namespace {

constexpr platform::program_about about{
    "embed_data",
    "usage: embed_data PICTURE.png FONT.png EXIT_SCREEN.bin MESSAGE.txt OUT.cpp\n"
    "\n"
    "Build-time tool: turns the intro's artwork files into the arrays of\n"
    "builtin.h (the picture and font sheets, their palette, the exit screen, the\n"
    "scroller's message and its wave table), written to OUT.cpp.\n"
    "\n"
    "Options: --help (this text), --version.\n"
    "Exit status: 0 written, 1 a file of the wrong shape, 2 bad usage.\n",
    INTRO_VERSION};

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void emit(std::ostringstream& out, const char* declaration, const std::vector<std::uint8_t>& bytes) {
    out << declaration << " = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 24 == 0) out << "\n   ";
        out << ' ' << static_cast<int>(bytes[i]) << ',';
    }
    out << "\n};\n\n";
}

png_io::indexed_image read_sheet(const std::string& path) {
    png_io::indexed_image image = png_io::read_indexed(path);
    if (image.width != 320 || image.height != 200) throw std::runtime_error(path + " is not 320 x 200");
    if (image.palette.size() != 768) throw std::runtime_error(path + " does not have 256 palette entries");
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && argv[1][0] == '-' && argv[1][1])
        if (const auto status = platform::read_command_line(argc, argv, about)) return *status;
    if (argc != 6) {
        std::fprintf(stderr, "usage: embed_data PICTURE.png FONT.png EXIT_SCREEN.bin MESSAGE.txt OUT.cpp\n");
        return 2;
    }
    try {
        const png_io::indexed_image picture = read_sheet(argv[1]);
        const png_io::indexed_image font = read_sheet(argv[2]);
        std::vector<std::uint8_t> palette(768);
        for (std::size_t i = 0; i < 768; ++i) {
            const std::uint8_t stored = picture.palette[i];
            palette[i] = static_cast<std::uint8_t>(stored >> 2);
            if (static_cast<std::uint8_t>((palette[i] << 2) | (palette[i] >> 4)) != stored)
                throw std::runtime_error(std::string(argv[1]) + ": palette byte " + std::to_string(i) +
                                         " is not a 6-bit value stored as (v << 2) | (v >> 4)");
        }
        if (font.palette != picture.palette)
            throw std::runtime_error(std::string(argv[2]) + " does not carry the picture's palette");

        const std::vector<std::uint8_t> screen = read_file(argv[3]);
        if (screen.size() != 1440) throw std::runtime_error(std::string(argv[3]) + " is not 1440 bytes");

        std::vector<std::uint8_t> message = read_file(argv[4]);
        if (message.size() != 241) throw std::runtime_error(std::string(argv[4]) + " is not 241 bytes");
        for (std::uint8_t c : message)
            if (c == 0) throw std::runtime_error(std::string(argv[4]) + " holds a NUL byte");
        message.push_back(0);

        std::vector<std::uint8_t> wave(320);
        for (int k = 0; k < 320; ++k)
            wave[k] = static_cast<std::uint8_t>(std::floor(10.0 + 10.0 * std::sin(0.03937 * k)));

        std::ostringstream out;
        out << "// Made by embed_data from the files in data/; edit those instead.\n"
               "#include \"builtin.h\"\n\n";
        emit(out, "std::array<std::uint8_t, 768> intro_palette", palette);
        emit(out, "const std::array<std::uint8_t, 64000> intro_picture", picture.pixels);
        emit(out, "const std::array<std::uint8_t, 64000> font_sheet", font.pixels);
        emit(out, "const std::array<std::uint8_t, 320> wave_table", wave);
        emit(out, "const std::array<std::uint8_t, 1440> exit_screen", screen);
        out << "const std::array<char, 242> scroll_message = {";
        for (std::size_t i = 0; i < message.size(); ++i) {
            if (i % 24 == 0) out << "\n   ";
            out << ' ' << static_cast<int>(message[i]) << ',';
        }
        out << "\n};\n";

        std::ofstream file(argv[5], std::ios::binary);
        file << out.str();
        if (!file) throw std::runtime_error(std::string("cannot write ") + argv[5]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "embed_data: %s\n", e.what());
        return 1;
    }
    return 0;
}
