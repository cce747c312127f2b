// An encoder of the picture as half-block cells: each refresh scaled to
// cells (picture_scaler.h), the cells written by a cell_writer in the
// colours of one kind of output (direct_cells.h, indexed_cells.h).
//
// Binds: nothing of the host. Needs: encoder.h, cell_writer.h,
// picture_scaler.h.
//  [X] a refresh that changed no pixel and no colour writes nothing
//  [X] only the cell rows whose source rows changed are scaled again
#pragma once

#include "cell_writer.h"
#include "cells.h"
#include "encoder.h"
#include "picture_scaler.h"

namespace platform::term {

class cell_encoder : public encoder {
public:
    void reset(const layout& at) override;
    void forget_pen() override;
    bool draw(std::span<const std::uint8_t, framebuffer_size> pixels,
              std::span<const std::uint8_t, dac_size> dac, std::string& out) override;

protected:
    // `colours` outlives the encoder; `depth` is how they give a cell's colours.
    cell_encoder(const cell_colours& colours, colour_depth depth)
        : depth_(depth), scaler_(1, 1, depth), writer_(colours) {}
    // The cells as the terminal can show them, from the scaled ones (the
    // same where it can show every cell).
    virtual const std::vector<cell>& showable(const std::vector<cell>& scaled) { return scaled; }

private:
    colour_depth depth_;
    picture_scaler scaler_;
    cell_writer writer_;
    bool drawn_ = false;  // the picture has been drawn whole since the reset
};

}  // namespace platform::term
