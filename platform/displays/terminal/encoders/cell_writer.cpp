#include "cell_writer.h"

namespace platform::term {

cell shown_by(const cell_drawing& d) {
    const auto f = static_cast<std::uint32_t>(d.fg), b = static_cast<std::uint32_t>(d.bg);
    switch (d.shape) {
        case glyph::upper_half:
            return {f, b};
        case glyph::lower_half:
            return {b, f};
        case glyph::full_block:
            return {f, f};
        case glyph::space:
            break;
    }
    return {b, b};
}

void append_number(std::string& out, std::uint32_t n) {
    char text[10];
    int at = 10;
    do {
        text[--at] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    out.append(text + at, static_cast<std::size_t>(10 - at));
}

void cell_writer::reset(const layout& at) {
    at_ = at;
    cleared_ = false;
    shown_.clear();
    forget_pen();
}

void cell_writer::forget_pen() {
    pen_ = {};
    cursor_column_ = cursor_row_ = -1;
}

cell cell_writer::append_cell(const cell_row& row, int x, pen& p, std::string& out) const {
    const cell_drawing d = colours_->choose(row, x, p);
    if (d.fg != p.fg || d.bg != p.bg) colours_->append_pen(out, p, {d.fg, d.bg});
    p = {d.fg, d.bg};
    out += colours_->glyph_bytes(d.shape);
    return shown_by(d);
}

void cell_colours::append_pen(std::string& out, pen from, pen to) const {
    const bool set_fg = to.fg != from.fg, set_bg = to.bg != from.bg;
    if (!set_fg && !set_bg) return;
    out += "\x1b[";
    if (set_fg) append_colour(out, true, static_cast<std::uint32_t>(to.fg));
    if (set_fg && set_bg) out += ';';
    if (set_bg) append_colour(out, false, static_cast<std::uint32_t>(to.bg));
    out += 'm';
}

void cell_writer::move_to(int column, int row, std::string& out) {
    if (cursor_row_ == row && cursor_column_ == column) return;
    if (cursor_row_ == row && cursor_column_ >= 0 && column > cursor_column_) {
        out += "\x1b[";
        if (column - cursor_column_ > 1)
            append_number(out, static_cast<std::uint32_t>(column - cursor_column_));
        out += 'C';
    } else {
        out += "\x1b[";
        append_number(out, static_cast<std::uint32_t>(row + 1));
        if (column > 0) {
            out += ';';
            append_number(out, static_cast<std::uint32_t>(column + 1));
        }
        out += 'H';
    }
    cursor_column_ = column;
    cursor_row_ = row;
}

void cell_writer::clear_screen(std::string& out) {
    // The margins black (on terminals that clear with the current
    // background), the picture's cells all written after.
    out += colours_->clear_screen();
    pen_ = {-1, colours_->black()};
    cursor_column_ = cursor_row_ = -1;
    cleared_ = true;
    shown_.clear();
}

void cell_writer::draw(const std::vector<cell>& next, std::string& out) { draw(next, {}, out); }

void cell_writer::draw(const std::vector<cell>& next, const std::vector<cell>& slack, std::string& out) {
    const std::size_t count = static_cast<std::size_t>(at_.width) * static_cast<std::size_t>(at_.height);
    if (next.size() != count) return;
    const cell* room = colours_->honours_slack() && slack.size() == count ? slack.data() : nullptr;
    if (!cleared_) clear_screen(out);
    const bool everything = shown_.size() != count;
    if (everything) shown_.assign(count, cell{0, 0});
    for (int y = 0; y < at_.height; ++y) {
        const std::size_t first = static_cast<std::size_t>(y) * static_cast<std::size_t>(at_.width);
        draw_row(y, {next.data() + first, room ? room + first : nullptr, at_.width}, everything, out);
    }
}

void cell_writer::draw_row(int y, const cell_row& row, bool everything, std::string& out) {
    cell* shown = shown_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(at_.width);
    for (int x = 0; x < row.width; ++x) {
        if (!everything &&
            (shown[x] == row.next[x] || (row.slack && within_slack(shown[x], row.next[x], row.slack[x]))))
            continue;
        rewrite_gap(y, row, x, out);
        move_to(at_.left + x, at_.top + y, out);
        shown[x] = append_cell(row, x, pen_, out);
        ++cursor_column_;
        // With autowrap off the cursor stays in the last column.
        if (cursor_column_ >= at_.columns) cursor_column_ = -1;
    }
}

void cell_writer::rewrite_gap(int y, const cell_row& row, int x, std::string& out) {
    const int screen_x = at_.left + x;
    if (cursor_row_ != at_.top + y || cursor_column_ < at_.left || cursor_column_ >= screen_x ||
        screen_x - cursor_column_ > 3)
        return;
    std::string again;
    pen p = pen_;
    cell gap_shown[3];
    const int from = cursor_column_ - at_.left;
    for (int g = from; g < x; ++g) gap_shown[g - from] = append_cell(row, g, p, again);
    const std::size_t jump = screen_x - cursor_column_ > 1 ? 4 : 3;  // ESC [ C or ESC [ n C
    if (again.size() > jump) return;
    out += again;
    pen_ = p;
    cell* shown = shown_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(at_.width);
    for (int g = from; g < x; ++g) shown[g] = gap_shown[g - from];
    cursor_column_ = screen_x;
}

}  // namespace platform::term
