// Packs the intro's built-in data (builtin.h, as the native build embeds it)
// for the DOS image: the arrays end to end, compressed (ad/dos_pack.h, the
// same code bbs-intro-ad dos packs an ad with), as an assembler file that
// also lays the arrays out where the start-up code unpacks them.
//
//   dos_pack_data OUT.S
//
// The board's name goes into start.S's layout block (.layout_board), and
// packed_data_crc is the CRC-32 (the reflected polynomial EDB88320h, as
// zlib's) of the name's 36 bytes and the stream, which the block holds and
// start.S checks before it unpacks anything.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ad_pack.h"
#include "builtin.h"
#include "dos_pack.h"
#include "program_options.h"

namespace {

struct array_layout {
    const char* name;
    std::span<const std::uint8_t> bytes;
};

constexpr platform::program_about about{
    "dos_pack_data",
    "usage: dos_pack_data OUT.S\n"
    "\n"
    "Build-time tool: packs the built-in data this build embeds (the picture,\n"
    "font sheet, palette, exit screen, message and wave table) for the DOS\n"
    "program, as an assembler file that also lays the arrays out where its\n"
    "start-up code unpacks them, with the packed stream's CRC-32 that the\n"
    "start-up code checks first. The result is unpacked again and compared\n"
    "before it is written.\n"
    "\n"
    "Options: --help (this text), --version.\n"
    "Exit status: 0 written, 1 failed, 2 bad usage.\n",
    INTRO_VERSION};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && argv[1][0] == '-' && argv[1][1])
        if (const auto status = platform::read_command_line(argc, argv, about)) return *status;
    if (argc != 2) {
        std::fprintf(stderr, "usage: dos_pack_data OUT.S\n");
        return 2;
    }
    const array_layout arrays[] = {
        {"intro_palette", intro_palette},
        {"intro_picture", intro_picture},
        {"font_sheet", font_sheet},
        {"wave_table", wave_table},
        {"exit_screen", exit_screen},
        {"scroll_message",
         {reinterpret_cast<const std::uint8_t*>(scroll_message.data()), scroll_message.size()}},
    };
    std::vector<std::uint8_t> all;
    for (std::size_t i = 0; i < std::size(arrays); ++i) {
        const array_layout& a = arrays[i];
        if (std::string_view(a.name) != ad::dos_arrays[i].name || a.bytes.size() != ad::dos_arrays[i].size) {
            std::fprintf(stderr, "dos_pack_data: %s is not where ad/dos_pack.h lays it out\n", a.name);
            return 1;
        }
        all.insert(all.end(), a.bytes.begin(), a.bytes.end());
    }
    const std::vector<std::uint8_t> packed = ad::dos_pack(all);
    if (ad::dos_unpack(packed) != all) {
        std::fprintf(stderr, "dos_pack_data: the packed data does not unpack to the original\n");
        return 1;
    }

    std::ostringstream out;
    out << "# Made by dos_pack_data from the built-in data; " << all.size() << " bytes packed into "
        << packed.size() << ".\n"
        << "\t.section .packed, \"a\"\n";
    for (std::size_t i = 0; i < packed.size(); ++i) {
        out << (i % 32 == 0 ? "\t.byte " : ",") << static_cast<int>(packed[i]);
        if (i % 32 == 31 || i + 1 == packed.size()) out << '\n';
    }
    const std::vector<std::uint8_t> board = ad::dos_board(std::string(board_name.data()));
    out << "\t.section .layout_board, \"a\"\n\t.byte ";
    for (std::size_t i = 0; i < board.size(); ++i) out << (i ? "," : "") << static_cast<int>(board[i]);
    out << "\n\t.globl packed_data_crc\n\t.set packed_data_crc, " << ad::crc32(packed, ad::crc32(board))
        << '\n';
    out << "\t.section .unpacked, \"aw\", @nobits\n\t.globl unpacked_data\nunpacked_data:\n";
    for (const array_layout& a : arrays)
        out << "\t.globl " << a.name << "\n" << a.name << ":\n\t.skip " << a.bytes.size() << '\n';
    out << "\t.globl unpacked_data_end\nunpacked_data_end:\n\t.section .note.GNU-stack, \"\", @progbits\n";

    std::ofstream file(argv[1], std::ios::binary);
    file << out.str();
    if (!file) {
        std::fprintf(stderr, "dos_pack_data: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
