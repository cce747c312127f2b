// Build-time tool: the desktop icon, a square part of the board's picture
// (its lighthouse) made SIZE x SIZE pixels. The picture's pixels are 5:6
// (320 x 200 shown at 4:3), so a part 6 pixels wide for every 5 tall is
// square on the screen; each icon pixel is the average of the picture's
// pixels it covers, weighted by how much of each it covers.
//
//   make_icon PICTURE.png X,Y,W,H SIZE OUT.png
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "png_io.h"
#include "png_write.h"
#include "program_options.h"

namespace {

constexpr platform::program_about about{
    "make_icon",
    "usage: make_icon PICTURE.png X,Y,W,H SIZE OUT.png\n"
    "\n"
    "Build-time tool: writes the W x H part of the indexed PICTURE.png at X,Y,\n"
    "resampled by area to a SIZE x SIZE red, green, blue PNG (the desktop icon).\n"
    "\n"
    "Options: --help (this text), --version.\n"
    "Exit status: 0 written, 1 a file could not be read or written, 2 bad usage.\n",
    INTRO_VERSION};

// How much of the source cell [i, i + 1) the span [from, to) covers.
double overlap(double from, double to, int i) {
    return std::max(0.0, std::min(to, i + 1.0) - std::max(from, static_cast<double>(i)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && argv[1][0] == '-' && argv[1][1])
        if (const auto status = platform::read_command_line(argc, argv, about)) return *status;
    int x = 0, y = 0, w = 0, h = 0, size = 0, read = 0;
    if (argc != 5 || std::sscanf(argv[2], "%d,%d,%d,%d%n", &x, &y, &w, &h, &read) != 4 || argv[2][read] ||
        std::sscanf(argv[3], "%d%n", &size, &read) != 1 || argv[3][read] || size < 1 || size > 1024 ||
        x < 0 || y < 0 || w < 1 || h < 1) {
        platform::say_bad_usage(about, "wants PICTURE.png X,Y,W,H SIZE OUT.png");
        return 2;
    }
    try {
        const png_io::indexed_image picture = png_io::read_indexed(argv[1]);
        if (x + w > picture.width || y + h > picture.height)
            throw std::runtime_error(std::string(argv[2]) + " is not inside " + argv[1]);
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size) * size * 3);
        const double sx = static_cast<double>(w) / size, sy = static_cast<double>(h) / size;
        for (int oy = 0; oy < size; ++oy)
            for (int ox = 0; ox < size; ++ox) {
                const double x0 = x + ox * sx, x1 = x0 + sx, y0 = y + oy * sy, y1 = y0 + sy;
                double sum[3] = {0, 0, 0}, weight = 0;
                for (int py = static_cast<int>(y0); py < y1 && py < picture.height; ++py)
                    for (int px = static_cast<int>(x0); px < x1 && px < picture.width; ++px) {
                        const double a = overlap(x0, x1, px) * overlap(y0, y1, py);
                        const std::size_t index =
                            picture.pixels[static_cast<std::size_t>(py) * picture.width + px];
                        for (int c = 0; c < 3; ++c) sum[c] += a * picture.palette[index * 3 + c];
                        weight += a;
                    }
                for (int c = 0; c < 3; ++c)
                    rgb[(static_cast<std::size_t>(oy) * size + ox) * 3 + c] =
                        static_cast<std::uint8_t>(std::lround(sum[c] / weight));
            }
        png_write::rgb(argv[4], size, size, rgb, 9);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_icon: %s\n", e.what());
        return 1;
    }
    return 0;
}
