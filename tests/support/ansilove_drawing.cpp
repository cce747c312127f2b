#include "ansilove_drawing.h"

#include <gtest/gtest.h>

#include <chrono>

#include "child_process.h"
#include "png_io.h"

namespace test_support {

std::uint32_t ansilove_drawing::at(int x, int y) const {
    const std::size_t i =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return (std::uint32_t{rgb[i]} << 16) | (std::uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
}

ansilove_drawing draw_with_ansilove(const std::string& program, const std::filesystem::path& file, bool ice) {
    std::filesystem::path png = file;
    png += ".png";
    std::vector<std::string> argv = {program, "-q", "-c", "80", "-o", png.string()};
    if (ice) argv.push_back("-i");
    argv.push_back(file.string());
    const result r = run(argv, {}, std::chrono::seconds(60));
    EXPECT_EQ(r.status(), 0) << r.describe() << r.err;
    ansilove_drawing d;
    d.rgb = png_io::read_rgb(png.string(), d.width, d.height);
    EXPECT_EQ(d.width, 80 * ansilove_cell_width);
    return d;
}

}  // namespace test_support
