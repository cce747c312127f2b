#include "art_files.h"

#include <algorithm>

#include "ad_format.h"

namespace ad_test {

bytes sample_cells(bool top_bit) {
    bytes cells(1440);
    auto set = [&](int cell, int character, int attribute) {
        cells[static_cast<std::size_t>(cell) * 2] = static_cast<std::uint8_t>(character);
        cells[static_cast<std::size_t>(cell) * 2 + 1] = static_cast<std::uint8_t>(attribute);
    };
    std::uint32_t seed = 12345;
    auto next = [&]() {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>(seed >> 16 & 0x7FFF);
    };
    static constexpr int unusual[] = {0x00, 0x1A, 0xFF, 0xDB, 0xB0, 0xC4, 0x20, 'A', 'z', 0x1B};
    for (int cell = 0; cell < 720; ++cell) {
        const int row = cell / 80, column = cell % 80;
        int character, attribute;
        if (row == 0 && column < 70) {
            character = 0xDC, attribute = 0x1E;  // one cell 70 times: two runs of both
        } else if (row == 1) {
            character = 0xB1, attribute = column % 16 | (column / 16 % 8) << 4;  // one character
        } else if (row == 2) {
            character = 'a' + column % 26, attribute = 0x4F;  // one colour
        } else {
            const int r = next();
            character = r % 3 == 0 ? unusual[r / 3 % 10] : 0x20 + r % 224;
            attribute = (next() % 128);
            if (r % 7 == 0 && cell > 0) {  // short repeats among the rest
                character = cells[static_cast<std::size_t>(cell - 1) * 2];
                attribute = cells[static_cast<std::size_t>(cell - 1) * 2 + 1];
            }
        }
        if (top_bit && row >= 3 && column % 9 == 4) attribute |= 0x80;
        set(cell, character, attribute);
    }
    return cells;
}

bytes sauce_record(const sauce_fields& f, std::uint32_t file_size) {
    bytes r;
    auto text = [&](const std::string& s, std::size_t width) {
        for (std::size_t k = 0; k < width; ++k)
            r.push_back(k < s.size() ? static_cast<std::uint8_t>(s[k]) : ' ');
    };
    auto number = [&](std::uint32_t v, int size) {
        for (int k = 0; k < size; ++k) r.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    };
    text("SAUCE", 5);
    text("00", 2);
    text(f.title, 35);
    text("Wren", 20);
    text("Harbour Lights", 20);
    text("20261224", 8);
    number(file_size, 4);
    r.push_back(f.data_type);
    r.push_back(f.file_type);
    number(f.tinfo1, 2);
    number(f.tinfo2, 2);
    number(0, 2);
    number(0, 2);
    r.push_back(f.comments);
    r.push_back(f.flags);
    const std::string font = "IBM VGA";
    for (std::size_t k = 0; k < 22; ++k)
        r.push_back(k < font.size() ? static_cast<std::uint8_t>(font[k]) : 0);
    return r;
}

bytes with_sauce(const bytes& art, const sauce_fields& f, bool eof) {
    bytes out = art;
    if (eof) out.push_back(0x1A);
    if (f.comments) {
        for (char c : std::string("COMNT")) out.push_back(static_cast<std::uint8_t>(c));
        for (int line = 0; line < f.comments; ++line) {
            std::string text = "Comment line " + std::to_string(line + 1);
            text.resize(64, ' ');
            out.insert(out.end(), text.begin(), text.end());
        }
    }
    const bytes record = sauce_record(f, static_cast<std::uint32_t>(art.size()));
    out.insert(out.end(), record.begin(), record.end());
    return out;
}

bytes xbin_file(const xbin_fields& f, const bytes& cells) {
    bytes out = {'X', 'B', 'I', 'N', 0x1A};
    out.push_back(static_cast<std::uint8_t>(f.width & 0xFF));
    out.push_back(static_cast<std::uint8_t>(f.width >> 8));
    out.push_back(static_cast<std::uint8_t>(f.height & 0xFF));
    out.push_back(static_cast<std::uint8_t>(f.height >> 8));
    out.push_back(f.font_size);
    out.push_back(f.flags);
    out.insert(out.end(), f.palette.begin(), f.palette.end());
    out.insert(out.end(), f.font.begin(), f.font.end());
    const bytes data = f.flags & 4 ? xbin_runs(cells) : cells;
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

bytes xbin_runs(const bytes& cells) {
    const std::size_t total = cells.size() / 2;
    auto ch = [&](std::size_t i) { return cells[i * 2]; };
    auto at = [&](std::size_t i) { return cells[i * 2 + 1]; };
    bytes out;
    std::size_t i = 0;
    while (i < total) {
        auto length = [&](auto same) {
            std::size_t n = 1;
            while (n < 64 && i + n < total && same(i + n)) ++n;
            return n;
        };
        const std::size_t both = length([&](std::size_t k) { return ch(k) == ch(i) && at(k) == at(i); });
        const std::size_t chars = length([&](std::size_t k) { return ch(k) == ch(i); });
        const std::size_t attrs = length([&](std::size_t k) { return at(k) == at(i); });
        if (both >= 2) {
            out.push_back(static_cast<std::uint8_t>(0xC0 | (both - 1)));
            out.push_back(ch(i));
            out.push_back(at(i));
            i += both;
        } else if (chars >= 3) {
            out.push_back(static_cast<std::uint8_t>(0x40 | (chars - 1)));
            out.push_back(ch(i));
            for (std::size_t k = 0; k < chars; ++k) out.push_back(at(i + k));
            i += chars;
        } else if (attrs >= 3) {
            out.push_back(static_cast<std::uint8_t>(0x80 | (attrs - 1)));
            out.push_back(at(i));
            for (std::size_t k = 0; k < attrs; ++k) out.push_back(ch(i + k));
            i += attrs;
        } else {
            // Cells as they are, up to the next run worth its byte.
            std::size_t n = 1;
            while (n < 64 && i + n < total && !(i + n + 1 < total && ch(i + n) == ch(i + n + 1)) &&
                   !(i + n + 1 < total && at(i + n) == at(i + n + 1)))
                ++n;
            out.push_back(static_cast<std::uint8_t>(n - 1));
            for (std::size_t k = 0; k < n; ++k) {
                out.push_back(ch(i + k));
                out.push_back(at(i + k));
            }
            i += n;
        }
    }
    return out;
}

sauce_fields bin_sauce(std::uint8_t file_type, std::uint8_t flags, std::uint8_t comments) {
    sauce_fields f;
    f.data_type = 5;
    f.file_type = file_type;
    f.flags = flags;
    f.comments = comments;
    return f;
}

sauce_fields character_sauce(std::uint16_t width, std::uint8_t flags) {
    sauce_fields f;
    f.data_type = 1;
    f.file_type = 1;  // ANSI
    f.tinfo1 = width;
    f.tinfo2 = 9;
    f.flags = flags;
    return f;
}

xbin_fields xbin(std::uint8_t flags) {
    xbin_fields f;
    f.flags = flags;
    if (flags & 1) f.palette = standard_palette();
    if (flags & 2) f.font.assign(static_cast<std::size_t>(f.font_size) * (flags & 16 ? 512 : 256), 0x3C);
    return f;
}

bytes ansi_safe(bytes cells) {
    for (std::size_t i = 0; i < cells.size(); i += 2)
        if (cells[i] < 0x20) cells[i] = '.';
    return cells;
}

bytes ansi_text(const bytes& cells) {
    bytes art = ad::write_ans_screen(cells);
    art.erase(std::find(art.begin(), art.end(), 0x1A), art.end());
    return art;
}

bytes standard_palette() {
    return {0,  0,  0,  0,  0,  42, 0,  42, 0,  0,  42, 42, 42, 0,  0,  42, 0,  42, 42, 21, 0,  42, 42, 42,
            21, 21, 21, 21, 21, 63, 21, 63, 21, 21, 63, 63, 63, 21, 21, 63, 21, 63, 63, 63, 21, 63, 63, 63};
}

}  // namespace ad_test
