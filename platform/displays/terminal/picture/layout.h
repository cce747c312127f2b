// Where the picture goes in a terminal of a given size: 4:3 as near as whole
// cells allow, centred, two pixels a cell (upper and lower half block).
//
// Binds: nothing of the host. Needs: nothing.
//  [X] the picture 4:3 as near as whole cells allow, centred, in terminals
//      from 40 x 15 cells up
//  [ ] cells that are not twice as tall as wide (the terminal's font) are
//      taken to be: the terminal does not say
#pragma once

namespace platform::term {

// The smallest terminal that shows anything useful: a 40 x 30 pixel picture.
inline constexpr int min_columns = 40;
inline constexpr int min_rows = 15;

// The picture's place in the terminal: cells [left, left + width) x
// [top, top + height), counted from 0. Each cell shows two pixels, one above
// the other, so the picture is width x 2 * height pixels, 4:3 as near as
// whole cells allow, and centred.
struct layout {
    int columns = 0;  // the terminal's size
    int rows = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool fits = false;  // at least min_columns x min_rows
    friend bool operator==(const layout&, const layout&) = default;
};
layout fit_picture(int columns, int rows);

}  // namespace platform::term
