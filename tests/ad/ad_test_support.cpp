#include "ad_test_support.h"

#include <gtest/gtest.h>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "png_io.h"

namespace ad_test {

namespace fs = std::filesystem;

fs::path work_folder() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    const fs::path dir = fs::path(AD_TEST_WORK) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void copy_builtin(const fs::path& dir) {
    fs::create_directories(dir);
    for (const char* f : {"picture.png", "font.png", "message.txt", "exit_screen.bin", "board.txt"})
        fs::copy_file(fs::path(AD_BUILTIN_DIR) / f, dir / f, fs::copy_options::overwrite_existing);
}

std::vector<std::uint8_t> read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::vector<std::uint8_t> photo_pixels(int width, int height) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    auto hash = [](int x, int y) {
        std::uint32_t h =
            static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.f;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float u = float(x) / float(width), v = float(y) / float(height);
            // Sky from deep blue to a warm horizon.
            float r = 30 + 200 * v, g = 60 + 120 * v, b = 160 + 60 * (1 - v);
            // A sun with a soft halo.
            const float d = std::hypot(u - 0.3f, (v - 0.35f) * 0.75f);
            const float sun = std::exp(-d * d * 90.f);
            r += 255 * sun;
            g += 220 * sun;
            b += 120 * sun;
            // Hills in front.
            const float hill = 0.62f + 0.08f * std::sin(u * 9.f) + 0.04f * std::sin(u * 23.f + 1.f);
            if (v > hill) {
                const float t = (v - hill) * 3.f;
                r = 40 + 50 * t;
                g = 90 + 40 * std::sin(u * 40.f) + 30 * t;
                b = 40;
            }
            // Fine grain, as a camera has.
            const float n = (hash(x, y) - 0.5f) * 18.f;
            const float c[3] = {r + n, g + n, b + n};
            for (int k = 0; k < 3; ++k)
                rgb[(static_cast<std::size_t>(y) * width + x) * 3 + k] =
                    static_cast<std::uint8_t>(std::clamp(c[k], 0.f, 255.f));
        }
    return rgb;
}

void write_photo(const fs::path& file, int width, int height) {
    const std::vector<std::uint8_t> rgb = photo_pixels(width, height);
    if (file.extension() == ".png") {
        png_io::write_rgb(file.string(), width, height, rgb);
        return;
    }
    write_jpeg(file, width, height, jpeg_colours::rgb, [&](int y, std::uint8_t* row) {
        std::copy_n(&rgb[static_cast<std::size_t>(y) * width * 3], static_cast<std::size_t>(width) * 3, row);
    });
}

void write_jpeg(const fs::path& file, int width, int height, jpeg_colours colours,
                const std::function<void(int, std::uint8_t*)>& row, int quality) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot write " + file.string());
    const bool cmyk = colours != jpeg_colours::rgb;
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = cmyk ? 4 : 3;
    info.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    if (colours == jpeg_colours::cmyk_plain) info.write_Adobe_marker = FALSE;
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * (cmyk ? 4 : 3));
    while (info.next_scanline < info.image_height) {
        row(static_cast<int>(info.next_scanline), pixels.data());
        if (colours == jpeg_colours::cmyk_adobe)
            for (std::uint8_t& v : pixels) v = static_cast<std::uint8_t>(255 - v);
        JSAMPROW r = pixels.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(out);
}

}  // namespace ad_test
