#include "image_import.h"

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
// The message codes of libjpeg's warnings.
#include <jerror.h>
#include <libimagequant.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "ad_format.h"
#include "png_io.h"
#include "png_write.h"
#include "rows_resample.h"

namespace ad {

namespace fs = std::filesystem;

namespace {

constexpr int screen_w = 320, screen_h = 200;
// The scroller's area on the screen: the band's rows and the mirror's.
constexpr int area_x0 = 150, area_y0 = 102, area_y1 = 194;
constexpr int band_y0 = 102, band_y1 = 152, mirror_y0 = 160, mirror_y1 = 194;
// The soft edge around it, in screen pixel widths.
constexpr float edge = 8.f;

bool in_area(int x, int y) { return x >= area_x0 && y >= area_y0 && y <= area_y1; }

float to_linear(std::uint8_t v) {
    const float c = float(v) / 255.f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
std::uint8_t to_srgb(float l) {
    l = std::clamp(l, 0.f, 1.f);
    const float c = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.f / 2.4f) - 0.055f;
    return static_cast<std::uint8_t>(std::lround(c * 255.f));
}

// libjpeg's errors as exceptions, with the file's name; its warnings that
// the data ends early or is broken (libjpeg would fill the rest with grey)
// noted, to refuse the file once decoding is over.
struct jpeg_error : jpeg_error_mgr {
    std::string file;
    bool data_missing = false;
};
[[noreturn]] void jpeg_fail(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    throw std::runtime_error(static_cast<jpeg_error*>(info->err)->file + ": " + message);
}
void jpeg_note(j_common_ptr info, int level) {
    if (level >= 0) return;  // trace messages
    const int code = info->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC ||
        code == JWRN_NOT_SEQUENTIAL)
        static_cast<jpeg_error*>(info->err)->data_missing = true;
}

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The scale (n / 8, n = 1 to 8) a JPEG is decoded at: the smallest that
// still gives the middle 4:3 of it at least 4 times the screen's pixels
// each way, so a large photo is never held whole.
unsigned decode_scale(std::uint32_t width, std::uint32_t height) {
    const double cw = std::min(double(width), double(height) * 4 / 3), ch = cw * 3 / 4;
    for (unsigned n = 1; n < 8; ++n)
        if (cw * n / 8 >= 4 * screen_w && ch * n / 8 >= 4 * screen_h) return n;
    return 8;
}

rgb_image read_jpeg(const fs::path& file, std::FILE* in) {
    jpeg_decompress_struct info{};
    jpeg_error error;
    error.file = file.string();
    info.err = jpeg_std_error(&error);
    error.error_exit = jpeg_fail;
    error.emit_message = jpeg_note;
    jpeg_create_decompress(&info);
    rgb_image image;
    try {
        jpeg_stdio_src(&info, in);
        jpeg_read_header(&info, TRUE);
        if (info.image_width > image_max_side || info.image_height > image_max_side)
            throw std::runtime_error(file.string() + ": " + std::to_string(info.image_width) + " x " +
                                     std::to_string(info.image_height) + " pixels, more than the " +
                                     std::to_string(image_max_side) + " x " + std::to_string(image_max_side) +
                                     " accepted");
        // Print's CMYK (and YCCK, CMYK as libjpeg stores it) is read as
        // CMYK and made RGB here; an Adobe marker means inverted values, as
        // Photoshop writes them.
        const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
        info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
        info.scale_num = decode_scale(info.image_width, info.image_height);
        info.scale_denom = 8;
        jpeg_start_decompress(&info);
        const bool inverted = cmyk && info.saw_Adobe_marker;
        image.width = static_cast<int>(info.output_width);
        image.height = static_cast<int>(info.output_height);
        image.file_width = static_cast<int>(info.image_width);
        image.file_height = static_cast<int>(info.image_height);
        image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
        std::vector<std::uint8_t> four(cmyk ? static_cast<std::size_t>(image.width) * 4 : 0);
        while (info.output_scanline < info.output_height) {
            std::uint8_t* rgb =
                image.rgb.data() + static_cast<std::size_t>(info.output_scanline) * image.width * 3;
            JSAMPROW row = cmyk ? four.data() : rgb;
            jpeg_read_scanlines(&info, &row, 1);
            if (!cmyk) continue;
            for (int x = 0; x < image.width; ++x) {
                const std::uint8_t* p = &four[static_cast<std::size_t>(x) * 4];
                const int k = inverted ? p[3] : 255 - p[3];
                for (int c = 0; c < 3; ++c) {
                    const int ink = inverted ? p[c] : 255 - p[c];
                    rgb[static_cast<std::size_t>(x) * 3 + static_cast<std::size_t>(c)] =
                        static_cast<std::uint8_t>((ink * k + 127) / 255);
                }
            }
        }
        jpeg_finish_decompress(&info);
        if (error.data_missing)
            throw std::runtime_error(file.string() + ": the JPEG data is cut short or damaged");
    } catch (...) {
        jpeg_destroy_decompress(&info);
        throw;
    }
    jpeg_destroy_decompress(&info);
    return image;
}

// One pass of a separable resampling: `n_out` samples from `n_in`, each
// output a tent-weighted mean of the inputs it covers (at least linear
// interpolation when enlarging). Weights for each output: (first, weights).
struct taps {
    int first;
    std::vector<float> w;
};
std::vector<taps> make_taps(double in_start, double in_length, int n_in, int n_out) {
    const double scale = in_length / n_out;
    const double support = std::max(1.0, scale);
    std::vector<taps> out(static_cast<std::size_t>(n_out));
    for (int o = 0; o < n_out; ++o) {
        const double centre = in_start + (o + 0.5) * scale;  // in input pixel units
        const int lo = std::max(0, static_cast<int>(std::floor(centre - support - 0.5)));
        const int hi = std::min(n_in - 1, static_cast<int>(std::ceil(centre + support - 0.5)));
        taps& t = out[static_cast<std::size_t>(o)];
        t.first = lo;
        double sum = 0;
        for (int i = lo; i <= hi; ++i) {
            const double d = std::abs(i + 0.5 - centre) / support;
            const double w = std::max(0.0, 1.0 - d);
            t.w.push_back(static_cast<float>(w));
            sum += w;
        }
        if (sum <= 0) {
            t.w.assign(1, 1.f);
            t.first = std::clamp(static_cast<int>(centre), 0, n_in - 1);
            sum = 1;
        }
        for (float& w : t.w) w = static_cast<float>(w / sum);
    }
    return out;
}

}  // namespace

rgb_image read_image(const fs::path& file) {
    std::string why;
    const auto in = open_regular(file, why);
    if (!in) throw std::runtime_error("cannot open " + file.string() + ": " + why);
    struct stat st {};
    fstat(fileno(in.get()), &st);
    const auto bytes = static_cast<std::uintmax_t>(st.st_size);
    if (bytes > image_max_bytes)
        throw std::runtime_error(file.string() + ": " + std::to_string(bytes) + " bytes, more than the " +
                                 std::to_string(image_max_bytes) + " accepted");
    unsigned char magic[8] = {};
    const std::size_t got = std::fread(magic, 1, sizeof magic, in.get());
    if (got == sizeof magic && std::memcmp(magic, png_write::signature, 8) == 0) {
        rgb_image image;
        png_io::limits accept{image_max_side, image_max_side, image_max_bytes};
        image.rgb = png_io::read_rgb(file.string(), image.width, image.height, accept);
        image.file_width = image.width;
        image.file_height = image.height;
        return image;
    }
    if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) {
        std::rewind(in.get());
        return read_jpeg(file, in.get());
    }
    throw std::runtime_error(file.string() + ": not a PNG or JPEG file");
}

rgb_image fit_to_screen(const rgb_image& source) {
    // The middle 4:3 of the image.
    double cw = source.width, ch = source.height;
    if (cw * 3 > ch * 4)
        cw = ch * 4 / 3;
    else
        ch = cw * 3 / 4;
    const double cx = (source.width - cw) / 2, cy = (source.height - ch) / 2;
    const std::vector<taps> across = make_taps(cx, cw, source.width, screen_w);
    const std::vector<taps> down = make_taps(cy, ch, source.height, screen_h);

    float table[256];
    for (int v = 0; v < 256; ++v) table[v] = to_linear(static_cast<std::uint8_t>(v));

    // Across first (every source row, made linear a row at a time), then
    // down: beside the source only its rows at the screen's width are held.
    std::vector<float> wide(static_cast<std::size_t>(source.height) * screen_w * 3, 0.f);
    std::vector<float> linear(static_cast<std::size_t>(source.width) * 3);
    for (int y = 0; y < source.height; ++y) {
        const std::uint8_t* row = &source.rgb[static_cast<std::size_t>(y) * source.width * 3];
        for (std::size_t i = 0; i < linear.size(); ++i) linear[i] = table[row[i]];
        for (int x = 0; x < screen_w; ++x) {
            const taps& t = across[static_cast<std::size_t>(x)];
            float sum[3] = {0, 0, 0};
            for (std::size_t k = 0; k < t.w.size(); ++k) {
                const float* p = &linear[(t.first + k) * 3];
                for (int c = 0; c < 3; ++c) sum[c] += t.w[k] * p[c];
            }
            for (int c = 0; c < 3; ++c) wide[(static_cast<std::size_t>(y) * screen_w + x) * 3 + c] = sum[c];
        }
    }
    rgb_image out{screen_w, screen_h,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(screen_w) * screen_h * 3), screen_w,
                  screen_h};
    for (int y = 0; y < screen_h; ++y) {
        const taps& t = down[static_cast<std::size_t>(y)];
        for (int x = 0; x < screen_w; ++x) {
            float sum[3] = {0, 0, 0};
            for (std::size_t k = 0; k < t.w.size(); ++k) {
                const float* p = &wide[((t.first + k) * screen_w + static_cast<std::size_t>(x)) * 3];
                for (int c = 0; c < 3; ++c) sum[c] += t.w[k] * p[c];
            }
            for (int c = 0; c < 3; ++c)
                out.rgb[(static_cast<std::size_t>(y) * screen_w + x) * 3 + c] = to_srgb(sum[c]);
        }
    }
    return out;
}

void darken_scroller_area(rgb_image& screen) {
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x) {
            // Distance from the area as seen: rows count 1.2 columns.
            const float dx = float(std::max(0, area_x0 - x));
            const float dy = 1.2f * float(std::max({0, area_y0 - y, y - area_y1}));
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d >= edge) continue;
            const float t = d / edge;
            const float keep = t * t * (3 - 2 * t);
            for (int c = 0; c < 3; ++c) {
                std::uint8_t& v = screen.rgb[(static_cast<std::size_t>(y) * screen.width + x) * 3 + c];
                v = to_srgb(to_linear(v) * keep);
            }
        }
}

quantised quantise(const rgb_image& screen) {
    // Screen rows 0 to 198 are picture rows 1 to 199 (the reveal never shows
    // picture row 0, and screen row 199 stays black).
    constexpr int rows = screen_h - 1;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(screen_w) * rows * 4);
    for (std::size_t i = 0; i < static_cast<std::size_t>(screen_w) * rows; ++i) {
        for (int c = 0; c < 3; ++c) rgba[i * 4 + c] = screen.rgb[i * 3 + c];
        rgba[i * 4 + 3] = 255;
    }
    // The reserved colours, black once.
    std::vector<int> fixed_entries = {0};
    for (int n = 241; n <= 246; ++n) fixed_entries.push_back(n);
    for (int n = 248; n <= 254; ++n) fixed_entries.push_back(n);
    const int free_entries = 256 - 15;

    liq_attr* attr = liq_attr_create();
    if (!attr) throw std::runtime_error("libimagequant cannot start");
    std::unique_ptr<liq_attr, void (*)(liq_attr*)> attr_owner(attr, liq_attr_destroy);
    liq_set_max_colors(attr, free_entries + static_cast<int>(fixed_entries.size()));
    // The colour table keeps 6 bits a component.
    liq_set_min_posterization(attr, 2);
    liq_set_speed(attr, 3);
    liq_image* image = liq_image_create_rgba(attr, rgba.data(), screen_w, rows, 0);
    if (!image) throw std::runtime_error("libimagequant cannot take the picture");
    std::unique_ptr<liq_image, void (*)(liq_image*)> image_owner(image, liq_image_destroy);
    for (int n : fixed_entries) {
        const std::array<std::uint8_t, 3> c = reserved_colour(n);
        liq_image_add_fixed_color(image,
                                  liq_color{stored_level(c[0]), stored_level(c[1]), stored_level(c[2]), 255});
    }
    liq_result* result = nullptr;
    if (liq_image_quantize(image, attr, &result) != LIQ_OK || !result)
        throw std::runtime_error("libimagequant could not quantise the picture");
    std::unique_ptr<liq_result, void (*)(liq_result*)> result_owner(result, liq_result_destroy);
    liq_set_dithering_level(result, 1.0f);
    std::vector<std::uint8_t> remapped(static_cast<std::size_t>(screen_w) * rows);
    if (liq_write_remapped_image(result, image, remapped.data(), remapped.size()) != LIQ_OK)
        throw std::runtime_error("libimagequant could not remap the picture");
    const liq_palette* made = liq_get_palette(result);

    quantised q;
    q.colours = static_cast<int>(made->count);
    q.palette6.assign(768, 0);
    for (int n = 0; n < 256; ++n)
        if (reserved_entry(n))
            for (int c = 0; c < 3; ++c)
                q.palette6[static_cast<std::size_t>(3 * n + c)] =
                    reserved_colour(n)[static_cast<std::size_t>(c)];
    // Each colour made goes to its reserved entry when it is one of them,
    // else to the next free entry.
    std::array<std::uint8_t, 256> entry_of{};
    int next_free = 1;
    auto advance = [&] {
        while (next_free < 256 && reserved_entry(next_free)) ++next_free;
    };
    for (unsigned i = 0; i < made->count; ++i) {
        const liq_color c = made->entries[i];
        int reserved = -1;
        for (int n : fixed_entries) {
            const std::array<std::uint8_t, 3> r = reserved_colour(n);
            if (std::abs(c.r - stored_level(r[0])) <= 3 && std::abs(c.g - stored_level(r[1])) <= 3 &&
                std::abs(c.b - stored_level(r[2])) <= 3) {
                reserved = n;
                break;
            }
        }
        if (reserved >= 0) {
            entry_of[i] = static_cast<std::uint8_t>(reserved);
            continue;
        }
        advance();
        if (next_free >= 256)
            throw std::runtime_error("libimagequant made more colours than the free entries");
        entry_of[i] = static_cast<std::uint8_t>(next_free);
        const std::uint8_t v[3] = {c.r, c.g, c.b};
        for (int k = 0; k < 3; ++k)
            q.palette6[static_cast<std::size_t>(3 * next_free + k)] =
                static_cast<std::uint8_t>(std::lround(v[k] * 63.0 / 255.0));
        ++next_free;
    }
    q.picture.assign(sheet_bytes, 0);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < screen_w; ++x) {
            const std::uint8_t v = entry_of[remapped[static_cast<std::size_t>(y) * screen_w + x]];
            q.picture[static_cast<std::size_t>(y + 1) * screen_w + x] = in_area(x, y) ? 0 : v;
        }
    return q;
}

colour_error measure_error(const rgb_image& screen, const quantised& q) {
    colour_error e;
    for (int c = 0; c < 3; ++c) {
        std::vector<int> d;
        d.reserve(64000);
        double sum = 0;
        for (int y = 0; y < screen_h - 1; ++y)
            for (int x = 0; x < screen_w; ++x) {
                if (in_area(x, y)) continue;
                const std::uint8_t index = q.picture[static_cast<std::size_t>(y + 1) * screen_w + x];
                const int shown = stored_level(q.palette6[3u * index + static_cast<unsigned>(c)]);
                const int want =
                    screen
                        .rgb[(static_cast<std::size_t>(y) * screen_w + x) * 3 + static_cast<std::size_t>(c)];
                d.push_back(std::abs(shown - want));
                sum += std::abs(shown - want);
            }
        e.mean[static_cast<std::size_t>(c)] = sum / static_cast<double>(d.size());
        const std::size_t at =
            std::min(d.size() - 1, static_cast<std::size_t>(0.99 * static_cast<double>(d.size())));
        std::nth_element(d.begin(), d.begin() + static_cast<long>(at), d.end());
        e.p99[static_cast<std::size_t>(c)] = d[at];
    }
    return e;
}

void write_preview(std::FILE* to, const std::vector<std::uint8_t>& picture,
                   const std::vector<std::uint8_t>& palette6) {
    constexpr int scale = 3, out_w = 960, out_h = 720, tall = screen_h * scale;
    // The screen as shown: row y is picture row y + 1, the last row black.
    std::vector<std::uint8_t> big(static_cast<std::size_t>(out_w) * tall * 3, 0);
    for (int y = 0; y < tall; ++y)
        for (int x = 0; x < out_w; ++x) {
            const int sy = y / scale, sx = x / scale;
            if (sy + 1 >= screen_h) continue;
            const std::uint8_t index = picture[static_cast<std::size_t>(sy + 1) * screen_w + sx];
            for (int c = 0; c < 3; ++c)
                big[(static_cast<std::size_t>(y) * out_w + x) * 3 + c] =
                    stored_level(palette6[3u * index + static_cast<unsigned>(c)]);
        }
    // Then smoothly from 600 rows to 720.
    std::vector<std::uint8_t> out = resample_rows(big, out_w, tall, out_h);
    // Outlines: the band yellow, the mirror cyan.
    auto outline = [&](int y0, int y1, std::array<std::uint8_t, 3> colour) {
        const int top = y0 * out_h / screen_h, bottom = (y1 + 1) * out_h / screen_h - 1;
        const int left = area_x0 * scale, right = out_w - 1;
        auto dot = [&](int x, int y) {
            if ((x + y) / 6 % 2) return;  // dashed
            for (int c = 0; c < 3; ++c)
                out[(static_cast<std::size_t>(y) * out_w + x) * 3 + c] = colour[static_cast<std::size_t>(c)];
        };
        for (int t = 0; t < 2; ++t) {
            for (int x = left; x <= right; ++x) {
                dot(x, top + t);
                dot(x, bottom - t);
            }
            for (int y = top; y <= bottom; ++y) {
                dot(left + t, y);
                dot(right - t, y);
            }
        }
    };
    outline(band_y0, band_y1, {255, 220, 0});
    outline(mirror_y0, mirror_y1, {0, 220, 255});
    png_write::encoder encoder;
    encoder.rgb(to, out_w, out_h, out, 9);
}

}  // namespace ad
