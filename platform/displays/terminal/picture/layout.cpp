#include "layout.h"

#include <algorithm>

namespace platform::term {

layout fit_picture(int columns, int rows) {
    layout at;
    at.columns = columns;
    at.rows = rows;
    at.fits = columns >= min_columns && rows >= min_rows;
    if (columns <= 0 || rows <= 0) return at;
    // width : 2 * height = 4 : 3, the rest rounded to the nearest cell.
    at.height = std::min(rows, (3 * columns + 4) / 8);
    at.width = std::min(columns, (8 * at.height + 1) / 3);
    at.left = (columns - at.width) / 2;
    at.top = (rows - at.height) / 2;
    return at;
}

}  // namespace platform::term
