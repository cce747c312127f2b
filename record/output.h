// Where a recording goes: a folder of frames, an animated PNG or a video,
// all fed the same way. The recorder plays the intro twice. Every refresh it
// records goes to plan() on the first pass (for an output that must know the
// whole recording before it writes: an animation picks its colours), then to
// add() on the second; finish() completes the output under its temporary
// name (staged_output.h) and commit() puts it in place. Nothing is created
// before the first add(), and an output that goes away uncommitted leaves
// nothing behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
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
    // Puts the finished output in place, replacing what is there when `force`.
    void commit(bool force);

protected:
    // `directory`: the output is a folder of files, else one file.
    output(std::filesystem::path target, bool directory);
    // The name to write under, made when first asked for (an empty folder for
    // a folder output, nothing yet for a file).
    const std::filesystem::path& temporary();

private:
    std::filesystem::path target_;
    bool directory_;
    std::optional<staged_output> stage_;
};

}  // namespace record
