// Where a recording goes: a folder of frames, an animated PNG or a video,
// all fed the same way. An output makes its staging folder (staged_output.h)
// when it is opened, so a target that cannot be written is found before the
// intro plays. The recorder plays the intro twice. Every refresh it records
// goes to plan() on the first pass (for an output that must know the whole
// recording before it writes: an animation picks its colours), then to add()
// on the second; finish() completes the output in its staging folder and
// commit() puts it in place. An output that goes away uncommitted leaves
// nothing behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "colour.h"
#include "dos.h"
#include "staged_output.h"

namespace record {

// What a refresh showed: 320 x 200 indices and the 6-bit colour table.
using screen_pixels = std::span<const std::uint8_t, framebuffer_size>;
using colour_table = std::span<const std::uint8_t, platform::dac_size>;

class output {
public:
    virtual ~output();
    output(const output&) = delete;
    output& operator=(const output&) = delete;

    // A refresh to be recorded, seen once ahead of the recording.
    virtual void plan(screen_pixels pixels, colour_table dac);
    // The refreshes of the recording, in order (`refresh` counts from 1).
    virtual void add(std::uint64_t refresh, screen_pixels pixels, colour_table dac) = 0;
    // Completes the output; throws when it cannot be written.
    virtual void finish() = 0;
    // Puts the finished output in place.
    void commit() { stage_.commit(); }

protected:
    // `directory`: the output is a folder of files, else one file. `force`:
    // what stands at `target` may be replaced (staged_output.h).
    output(std::filesystem::path target, bool directory, bool force);
    staged_output& stage() { return stage_; }
    const staged_output& stage() const { return stage_; }

private:
    staged_output stage_;
};

}  // namespace record
