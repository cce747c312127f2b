#include "indexed_cells.h"

namespace platform::term {

namespace {

class indexed_cell_colours final : public cell_colours {
public:
    bool honours_slack() const override { return false; }
    std::uint32_t black() const override { return 16; }

    cell_drawing choose(const cell_row& row, int x, pen p) const override {
        const cell c = row.next[x];
        // A register takes the colour of the pixels it shows; both pixels
        // only where they are one colour.
        auto register_colour = [c](std::int64_t, pixels_of which) -> std::int64_t {
            if (which == pixels_of::top) return c.top;
            if (which == pixels_of::bottom) return c.bottom;
            return c.top == c.bottom ? c.top : no_colour;
        };
        auto colour_length = [](std::uint32_t index) { return 5 + digits(index); };
        return cheapest_drawing(p, register_colour, colour_length);
    }

    void append_colour(std::string& out, bool foreground, std::uint32_t index) const override {
        out += foreground ? "38;5;" : "48;5;";
        append_number(out, index);
    }
};

}  // namespace

const cell_colours& indexed_colours() {
    static const indexed_cell_colours colours;
    return colours;
}

}  // namespace platform::term
