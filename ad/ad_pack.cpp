#include "ad_pack.h"

#include <algorithm>
#include <array>
#include <string>

namespace ad {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t part_count = 6;
// Each part's least and greatest size, and the folder's file it comes from.
struct part_rule {
    const char* what;
    std::size_t least, most;
    const char* file;
};
constexpr std::array<part_rule, part_count> parts = {{
    {"palette", 768, 768, picture_file},
    {"picture", sheet_bytes, sheet_bytes, picture_file},
    {"font sheet", sheet_bytes, sheet_bytes, font_file},
    {"exit screen", screen_bytes, screen_bytes, screen_bin_file},
    {"message", 1, message_max, message_file},
    {"board's name", 1, board_max, board_file},
}};

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}
std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | b[at + static_cast<std::size_t>(k)];
    return v;
}

// The CRC-32 a packed ad's header holds: of every byte but its own four.
std::uint32_t file_crc(std::span<const std::uint8_t> b) {
    return crc32(b.subspan(packed_header_bytes), crc32(b.first(packed_header_bytes - 4)));
}

std::string hex32(std::uint32_t v) {
    // Without printf, which the page would carry for this alone.
    std::string text(8, '0');
    for (std::size_t k = 0; k < 8; ++k) text[7 - k] = "0123456789ABCDEF"[(v >> (4 * k)) & 0xFu];
    return text;
}

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (const std::uint8_t b : bytes) crc = (crc >> 8) ^ table[(crc ^ b) & 0xFFu];
    return ~crc;
}

std::vector<std::uint8_t> pack(const ad_data& ad) {
    const std::span<const std::uint8_t> message(reinterpret_cast<const std::uint8_t*>(ad.message.data()),
                                                ad.message.size());
    const std::span<const std::uint8_t> board(reinterpret_cast<const std::uint8_t*>(ad.board.data()),
                                              ad.board.size());
    const std::array<std::span<const std::uint8_t>, part_count> data = {ad.palette, ad.picture, ad.font,
                                                                        ad.screen,  message,    board};
    std::vector<std::uint8_t> out(std::begin(packed_mark), std::end(packed_mark));
    put32(out, packed_version);
    for (const auto& d : data) put32(out, static_cast<std::uint32_t>(d.size()));
    put32(out, 0);
    for (const auto& d : data) out.insert(out.end(), d.begin(), d.end());
    const std::uint32_t crc = file_crc(out);
    for (int k = 0; k < 4; ++k)
        out[36 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(crc >> (8 * k));
    return out;
}

std::optional<ad_data> unpack(std::span<const std::uint8_t> b, const fs::path& file, report& r) {
    if (b.size() < sizeof packed_mark ||
        !std::equal(std::begin(packed_mark), std::end(packed_mark), b.begin())) {
        r.error(
            file,
            "not a packed ad (it does not start with the mark bbs-intro-ad pack writes), nor an ad folder");
        return std::nullopt;
    }
    if (b.size() < packed_header_bytes) {
        r.error(file, "cut short: " + std::to_string(b.size()) + " bytes, less than a packed ad's header");
        return std::nullopt;
    }
    const std::uint32_t version = get32(b, 8);
    if (version != packed_version) {
        r.error(file, "a packed ad of version " + std::to_string(version) + "; this program reads version " +
                          std::to_string(packed_version));
        return std::nullopt;
    }
    std::array<std::size_t, part_count> size{};
    std::size_t total = packed_header_bytes;
    for (std::size_t k = 0; k < part_count; ++k) {
        const std::uint32_t n = get32(b, 12 + 4 * k);
        const part_rule& p = parts[k];
        if (n < p.least || n > p.most) {
            r.error(file,
                    "its header gives the " + std::string(p.what) + " " + std::to_string(n) + " bytes, not " +
                        (p.least == p.most ? std::to_string(p.least)
                                           : std::to_string(p.least) + " to " + std::to_string(p.most)));
            return std::nullopt;
        }
        size[k] = n;
        total += n;  // at most packed_max_bytes: every size is bounded
    }
    if (b.size() != total) {
        r.error(file, std::to_string(b.size()) + " bytes, not the " + std::to_string(total) +
                          " its header describes (" +
                          (b.size() < total ? "cut short" : "bytes after the ad") + ")");
        return std::nullopt;
    }
    const std::uint32_t stored = get32(b, 36), crc = file_crc(b);
    if (stored != crc) {
        r.error(file, "damaged: its CRC-32 is " + hex32(crc) + ", its header says " + hex32(stored));
        return std::nullopt;
    }

    std::array<std::span<const std::uint8_t>, part_count> part;
    std::size_t at = packed_header_bytes;
    for (std::size_t k = 0; k < part_count; ++k) {
        part[k] = b.subspan(at, size[k]);
        at += size[k];
    }
    // The content, by the folder's rules, each problem naming the part as
    // the folder's file.
    auto in = [&](std::size_t k) { return fs::path(file.string() + " (" + parts[k].file + ")"); };
    const std::size_t errors_before = r.errors.size();
    ad_data ad;
    ad.palette.assign(part[0].begin(), part[0].end());
    ad.picture.assign(part[1].begin(), part[1].end());
    ad.font.assign(part[2].begin(), part[2].end());
    bool six_bit = true;
    for (std::size_t i = 0; i < ad.palette.size() && six_bit; ++i)
        if (ad.palette[i] > 63) {
            static constexpr const char* component[3] = {"red", "green", "blue"};
            r.error(in(0), "palette entry " + std::to_string(i / 3) + " " + component[i % 3] + " is " +
                               std::to_string(ad.palette[i]) + ", more than the 6-bit 63");
            six_bit = false;
        }
    if (six_bit) {
        std::vector<std::uint8_t> stored_palette(768);
        for (std::size_t i = 0; i < 768; ++i) stored_palette[i] = stored_level(ad.palette[i]);
        check_palette(stored_palette, in(0), r);
        check_picture(ad.picture, ad.palette, in(1), r);
    }
    check_font(ad.font, in(2), r);
    ad.screen = read_bin_screen(std::vector<std::uint8_t>(part[3].begin(), part[3].end()), in(3), r);
    ad.message = check_message(std::string(part[4].begin(), part[4].end()), in(4), r, false);
    ad.board = check_board(std::string(part[5].begin(), part[5].end()), in(5), r, false);
    if (r.errors.size() != errors_before) return std::nullopt;
    return ad;
}

}  // namespace ad
