// The picture in the xterm 256 colours as half-block cells: each cell's
// pixels are the xterm colours the scaler chose (xterm_colours.h), drawn
// exactly.
//
// Binds: SGR 38;5;n and 48;5;n. Needs: cell_encoder.h.
//  [X] a cell drawn in the colours it has, the pen's where they are those
//  [X] slack is not used: a colour off by one index is another colour
#pragma once

#include "cell_encoder.h"
#include "cell_writer.h"

namespace platform::term {

// The colours of 256-colour cells (xterm indexes), for a cell_writer.
const cell_colours& indexed_colours();

class indexed_cells final : public cell_encoder {
public:
    indexed_cells() : cell_encoder(indexed_colours(), colour_depth::indexed) {}
};

}  // namespace platform::term
