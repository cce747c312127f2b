// The DOS program of an ad from the prebuilt one (dos_program.h).
#include "dos_program.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "ad_pack.h"
#include "dos_pack.h"

namespace ad {

namespace {

// The MZ header as intro.ld writes it: 32 bytes, no relocations.
constexpr std::size_t header_bytes = 0x20;
constexpr std::size_t mark_at = header_bytes, block_bytes = 56;
constexpr std::uint8_t block_mark[8] = {'B', 'B', 'S', 'D', 'O', 'S', 0x1A, 0};
constexpr std::size_t stream_start_at = mark_at + 8, stream_size_at = mark_at + 12,
                      stream_crc_at = mark_at + 16, board_at = mark_at + 20;
// Header fields (16-bit words).
constexpr std::size_t last_page_at = 0x02, pages_at = 0x04, relocations_at = 0x06,
                      header_paragraphs_at = 0x08, min_alloc_at = 0x0A, max_alloc_at = 0x0C, ss_at = 0x0E,
                      sp_at = 0x10;

std::uint32_t word(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t dword(std::span<const std::uint8_t> b, std::size_t at) {
    return word(b, at) | word(b, at + 2) << 16;
}
void put_word(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put_dword(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    put_word(b, at, v & 0xFFFF);
    put_word(b, at + 2, v >> 16);
}

// The paragraphs beyond the file the program asks DOS for: up to the end
// of the start-up stack, SS:SP, where intro.ld's memory_end is.
std::uint32_t extra_paragraphs(std::span<const std::uint8_t> header, std::size_t file_size) {
    const std::uint32_t memory_end = word(header, ss_at) * 16 + word(header, sp_at);
    const auto image_end = static_cast<std::uint32_t>(file_size - header_bytes);
    return (memory_end - image_end + 15) / 16;
}

}  // namespace

std::optional<dos_layout> read_dos_layout(std::span<const std::uint8_t> p, std::string& why) {
    if (p.size() < header_bytes + block_bytes || p[0] != 'M' || p[1] != 'Z') {
        why = "not a DOS program (no MZ header)";
        return std::nullopt;
    }
    if (!std::equal(std::begin(block_mark), std::end(block_mark), p.begin() + mark_at) ||
        word(p, header_paragraphs_at) != header_bytes / 16 || word(p, relocations_at) != 0) {
        why = "a DOS program, but not the intro's of this version (no layout block)";
        return std::nullopt;
    }
    const std::size_t pages = word(p, pages_at), last = word(p, last_page_at);
    const std::size_t header_size = last == 0 ? pages * 512 : pages == 0 ? 0 : (pages - 1) * 512 + last;
    if (p.size() > dos_program_max || header_size != p.size()) {
        why = "cut short or longer than its header says (" + std::to_string(p.size()) +
              " bytes, the header " + std::to_string(header_size) + ")";
        return std::nullopt;
    }
    const dos_layout layout{.stream_offset = header_bytes + dword(p, stream_start_at),
                            .stream_size = dword(p, stream_size_at),
                            .stream_crc = dword(p, stream_crc_at)};
    if (layout.stream_offset < mark_at + block_bytes || layout.stream_offset > p.size() ||
        p.size() - layout.stream_offset != layout.stream_size) {
        why = "its layout block does not match the file (the packed data must be its end)";
        return std::nullopt;
    }
    const auto stream = p.subspan(layout.stream_offset);
    const auto board = p.subspan(board_at, dos_board_bytes);
    if (board.back() != 0 || crc32(stream, crc32(board)) != layout.stream_crc) {
        why = "damaged: its board's name and packed data do not have their CRC-32";
        return std::nullopt;
    }
    const auto unpacked = dos_unpack(stream);
    if (!unpacked || unpacked->size() != dos_data_bytes) {
        why = "its packed data does not unpack to the intro's arrays";
        return std::nullopt;
    }
    const std::uint32_t extra = extra_paragraphs(p, p.size());
    if (word(p, min_alloc_at) != extra || word(p, max_alloc_at) != extra) {
        why = "its header's memory allocation is not the layout's";
        return std::nullopt;
    }
    return layout;
}

std::vector<std::uint8_t> dos_program(std::span<const std::uint8_t> program, const ad_data& ad) {
    std::string why;
    const std::optional<dos_layout> layout = read_dos_layout(program, why);
    if (!layout) throw dos_base_error("cannot be the prebuilt DOS program: " + why);

    const std::vector<std::uint8_t> data = dos_data(ad);
    const std::vector<std::uint8_t> stream = dos_pack(data);
    if (dos_unpack(stream) != data)
        throw std::runtime_error("the ad's packed DOS data does not unpack to it");

    const std::size_t file_size = layout->stream_offset + stream.size();
    if (file_size > dos_program_max)
        throw std::runtime_error("the ad's data packs into " + std::to_string(stream.size()) +
                                 " bytes for DOS, " + std::to_string(file_size - dos_program_max) +
                                 " more than the program's 64 KiB file holds beside its code (at most " +
                                 std::to_string(dos_program_max - layout->stream_offset) +
                                 "): a picture of fewer colours or larger even areas packs smaller");

    std::vector<std::uint8_t> out(program.begin(),
                                  program.begin() + static_cast<std::ptrdiff_t>(layout->stream_offset));
    out.insert(out.end(), stream.begin(), stream.end());
    put_word(out, last_page_at, static_cast<std::uint32_t>(file_size % 512));
    put_word(out, pages_at, static_cast<std::uint32_t>((file_size + 511) / 512));
    const std::uint32_t extra = extra_paragraphs(out, file_size);
    put_word(out, min_alloc_at, extra);
    put_word(out, max_alloc_at, extra);
    put_dword(out, stream_size_at, static_cast<std::uint32_t>(stream.size()));
    const std::vector<std::uint8_t> board = dos_board(ad.board);
    std::copy(board.begin(), board.end(), out.begin() + static_cast<std::ptrdiff_t>(board_at));
    put_dword(out, stream_crc_at, crc32(stream, crc32(board)));
    return out;
}

std::filesystem::path default_dos_base() {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return fs::path(INTRO_DOS_BASE_FROM_BIN);
    const fs::path dir = self.parent_path();
    if (fs::equivalent(dir, fs::path(INTRO_BUILD_DIR), error))
        return fs::path(INTRO_BUILD_DIR) / "dos" / "INTRO.EXE";
    return (dir / INTRO_DOS_BASE_FROM_BIN).lexically_normal();
}

namespace {

// At most one byte more than a DOS program may hold, or nullopt and why.
std::optional<std::vector<std::uint8_t>> read_program(const std::filesystem::path& file, std::string& why) {
    const auto in = open_regular(file, why);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes(dos_program_max + 1);
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), in.get());
    if (std::ferror(in.get())) {
        why = "a read failed";
        return std::nullopt;
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace

bool is_dos_program_file(const std::filesystem::path& file) {
    std::string why;
    const auto bytes = read_program(file, why);
    return bytes && read_dos_layout(*bytes, why);
}

std::vector<std::uint8_t> dos_program_file(const std::filesystem::path& base, const ad_data& ad,
                                           const std::filesystem::path& source) {
    constexpr const char* another = " (--dos-base FILE names another; make dos builds one in a build folder)";
    std::string why;
    const auto program = read_program(base, why);
    if (!program)
        throw std::runtime_error(base.string() + ": the prebuilt DOS program cannot be read: " + why +
                                 another);
    try {
        return dos_program(*program, ad);
    } catch (const dos_base_error& e) {
        throw std::runtime_error(base.string() + ": " + e.what() + another);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(source.string() + ": " + e.what());
    }
}

}  // namespace ad
