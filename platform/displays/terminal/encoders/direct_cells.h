// The picture in 24-bit colour half-block cells, each pixel shown within its
// slack (cells.h): a cell still within it is not written again, and a colour
// the pen must take is chosen to suit as many of the following cells as it
// can, so that they need none.
//
// Binds: SGR 38;2;r;g;b and 48;2;r;g;b (and 38;5;n, 48;5;n for a colour
// that is an xterm colour exactly: shorter). Needs: cell_encoder.h,
// xterm_colours.h.
//  [X] a cell drawn with the colours the pen has where they are within its
//      slack
//  [X] a colour the pen must take chosen in the slack of the cell and of as
//      many of the next three cells of the row as can share it; an xterm
//      colour among them where there is one
//  [X] every shown cell within the slack of the last cells drawn, measured
//      from those cells, so small changes never add up
#pragma once

#include "cell_encoder.h"
#include "cell_writer.h"

namespace platform::term {

// The colours of 24-bit cells (0xRRGGBB), for a cell_writer.
const cell_colours& direct_colours();

class direct_cells final : public cell_encoder {
public:
    direct_cells() : cell_encoder(direct_colours(), colour_depth::direct) {}
};

}  // namespace platform::term
