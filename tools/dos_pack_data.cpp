// Packs the intro's built-in data (builtin.h, as the native build embeds it)
// for the DOS image: the arrays end to end, compressed, as an assembler file
// that also lays the arrays out where the start-up code unpacks them.
//
//   dos_pack_data OUT.S
//
// The packed form is a run of blocks, each led by one byte c:
//   c < 80h    c + 1 literal bytes follow
//   c >= 80h   copy (c & 7Fh) + 3 bytes from d bytes back in the output,
//              d the 16-bit little-endian word that follows (1 to 65535)
// The stream ends where its bytes end. The unpacker is start.S's unpack.
// packed_crc holds the stream's CRC-32 (the reflected polynomial EDB88320h,
// as zlib's), which start.S checks before it unpacks anything.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "builtin.h"
#include "program_options.h"

namespace {

constexpr int min_match = 3;
constexpr int max_match = 0x7F + min_match;
constexpr int max_literals = 0x80;
constexpr std::size_t max_distance = 0xFFFF;
constexpr int chain_depth = 512;

// Greedy parse with one step of look-ahead: hash chains over three-byte
// prefixes find the longest earlier match within reach.
std::vector<std::uint8_t> pack(std::span<const std::uint8_t> in) {
    const std::size_t n = in.size();
    constexpr std::size_t hash_size = 1 << 16;
    std::vector<std::int64_t> head(hash_size, -1);
    std::vector<std::int64_t> previous(n, -1);
    auto hash_at = [&](std::size_t i) {
        return (static_cast<std::size_t>(in[i]) * 506832829u ^
                static_cast<std::size_t>(in[i + 1]) * 2654435761u ^ static_cast<std::size_t>(in[i + 2])) &
               (hash_size - 1);
    };
    std::size_t inserted = 0;
    auto insert_up_to = [&](std::size_t end) {
        for (; inserted < end && inserted + 2 < n; ++inserted) {
            const std::size_t h = hash_at(inserted);
            previous[inserted] = head[h];
            head[h] = static_cast<std::int64_t>(inserted);
        }
    };
    auto longest = [&](std::size_t at, std::size_t& distance) {
        insert_up_to(at);
        int best = 0;
        if (at + min_match > n) return best;
        const std::size_t limit = std::min<std::size_t>(max_match, n - at);
        std::int64_t candidate = head[hash_at(at)];
        for (int depth = 0; candidate >= 0 && depth < chain_depth; ++depth) {
            const auto from = static_cast<std::size_t>(candidate);
            if (at - from > max_distance) break;
            std::size_t length = 0;
            while (length < limit && in[from + length] == in[at + length]) ++length;
            if (static_cast<int>(length) > best) {
                best = static_cast<int>(length);
                distance = at - from;
                if (length == limit) break;
            }
            candidate = previous[from];
        }
        return best >= min_match ? best : 0;
    };

    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> literals;
    auto flush = [&] {
        for (std::size_t i = 0; i < literals.size(); i += max_literals) {
            const std::size_t count = std::min<std::size_t>(max_literals, literals.size() - i);
            out.push_back(static_cast<std::uint8_t>(count - 1));
            out.insert(out.end(), literals.begin() + static_cast<std::ptrdiff_t>(i),
                       literals.begin() + static_cast<std::ptrdiff_t>(i + count));
        }
        literals.clear();
    };
    std::size_t at = 0;
    while (at < n) {
        std::size_t distance = 0;
        const int length = longest(at, distance);
        std::size_t next_distance = 0;
        if (length == 0 || (at + 1 < n && longest(at + 1, next_distance) > length + 1)) {
            literals.push_back(in[at]);
            ++at;
            continue;
        }
        flush();
        out.push_back(static_cast<std::uint8_t>(0x80 | (length - min_match)));
        out.push_back(static_cast<std::uint8_t>(distance & 0xFF));
        out.push_back(static_cast<std::uint8_t>(distance >> 8));
        at += static_cast<std::size_t>(length);
    }
    flush();
    return out;
}

// The reference unpacker, to check every packing before it is written.
std::vector<std::uint8_t> unpack(std::span<const std::uint8_t> in) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < in.size();) {
        const std::uint8_t c = in[i++];
        if (c < 0x80) {
            out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(i),
                       in.begin() + static_cast<std::ptrdiff_t>(i + c + 1u));
            i += c + 1u;
        } else {
            const std::size_t distance = in[i] | static_cast<std::size_t>(in[i + 1] << 8);
            i += 2;
            for (int k = 0; k < (c & 0x7F) + min_match; ++k) out.push_back(out[out.size() - distance]);
        }
    }
    return out;
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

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
    for (const array_layout& a : arrays) all.insert(all.end(), a.bytes.begin(), a.bytes.end());
    const std::vector<std::uint8_t> packed = pack(all);
    if (unpack(packed) != all) {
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
    out << "\t.section .rodata\n\t.balign 4\n\t.globl packed_crc\npacked_crc:\n\t.long " << crc32(packed)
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
