// The DOS program's packed data (dos_pack.h).
#include "dos_pack.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace ad {

namespace {

constexpr int min_match = 3;
constexpr int max_match = 0x7F + min_match;
constexpr int max_literals = 0x80;
constexpr std::size_t max_distance = 0xFFFF;
constexpr int chain_depth = 512;

}  // namespace

// Greedy parse with one step of look-ahead: hash chains over three-byte
// prefixes find the longest earlier match within reach.
std::vector<std::uint8_t> dos_pack(std::span<const std::uint8_t> in) {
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

std::optional<std::vector<std::uint8_t>> dos_unpack(std::span<const std::uint8_t> in) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < in.size();) {
        const std::uint8_t c = in[i++];
        if (c < 0x80) {
            const std::size_t count = c + 1u;
            if (in.size() - i < count) return std::nullopt;
            out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(i),
                       in.begin() + static_cast<std::ptrdiff_t>(i + count));
            i += count;
        } else {
            if (in.size() - i < 2) return std::nullopt;
            const std::size_t distance = in[i] | static_cast<std::size_t>(in[i + 1] << 8);
            i += 2;
            if (distance == 0 || distance > out.size()) return std::nullopt;
            for (int k = 0; k < (c & 0x7F) + min_match; ++k) out.push_back(out[out.size() - distance]);
        }
    }
    return out;
}

std::vector<std::uint8_t> wave_table() {
    std::vector<std::uint8_t> wave(dos_wave_bytes);
    for (std::size_t k = 0; k < wave.size(); ++k)
        wave[k] =
            static_cast<std::uint8_t>(std::floor(10.0 + 10.0 * std::sin(0.03937 * static_cast<double>(k))));
    return wave;
}

std::vector<std::uint8_t> dos_board(const std::string& board) {
    std::vector<std::uint8_t> field(
        board.begin(), board.begin() + static_cast<std::ptrdiff_t>(std::min(board.size(), board_max)));
    field.resize(dos_board_bytes, 0);
    return field;
}

std::vector<std::uint8_t> dos_data(const ad_data& ad) {
    std::vector<std::uint8_t> all;
    all.reserve(dos_data_bytes);
    all.insert(all.end(), ad.palette.begin(), ad.palette.end());
    all.insert(all.end(), ad.picture.begin(), ad.picture.end());
    all.insert(all.end(), ad.font.begin(), ad.font.end());
    const std::vector<std::uint8_t> wave = wave_table();
    all.insert(all.end(), wave.begin(), wave.end());
    all.insert(all.end(), ad.screen.begin(), ad.screen.end());
    all.insert(all.end(), ad.message.begin(), ad.message.end());
    all.resize(dos_data_bytes, 0);
    return all;
}

}  // namespace ad
