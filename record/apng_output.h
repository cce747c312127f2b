// An animated PNG of the recording (apng_writer.h). On the first pass it
// finds every colour the pictures show: at most 255 together and the file is
// indexed with one palette for every frame, else red, green, blue with an
// unused colour as the transparent key. The monitor's look is drawn on both
// passes.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "apng_writer.h"
#include "crt_frames.h"
#include "output.h"
#include "picture.h"

namespace record {

class apng_output final : public output {
public:
    // `level`: zlib's, 0 to 9; `force`: replace what is there.
    // With the monitor's look the pictures are its, at its size.
    apng_output(std::filesystem::path target, frame_geometry geometry, int level, bool force,
                look_choice look = {});
    ~apng_output() override;

    void plan(screen_pixels pixels, colour_table dac) override;
    void add(std::uint64_t refresh, screen_pixels pixels, colour_table dac) override;
    void finish() override;

private:
    void open();
    void see(std::uint32_t colour);
    [[noreturn]] void cannot_write(int error) const;

    struct file_closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };

    frame_geometry geometry_;
    int level_;
    // The colours, in order of first appearance, and whether they fit a palette.
    std::vector<bool> seen_;
    std::vector<std::uint32_t> colours_;
    bool indexed_ = true;
    std::unordered_map<std::uint32_t, std::uint8_t> index_of_;
    std::uint32_t key_ = 0;  // an unused colour, transparent in RGB

    std::optional<crt_frames> planned_, drawn_;  // the monitor's look, for each pass
    int width_, height_;
    picture picture_;
    std::vector<std::uint8_t> image_;
    std::unique_ptr<std::FILE, file_closer> file_;
    std::optional<apng_writer> writer_;  // ends before the file closes
};

}  // namespace record
