// A folder of numbered indexed PNG files, frame-NNNNNN.png, NNNNNN being the
// refresh, each with that refresh's whole colour table as its palette (red,
// green, blue with the monitor's look). The
// files are written on worker threads; the recording hands over one refresh
// at a time and waits only when the workers fall behind.
#pragma once

#include <array>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "crt_frames.h"
#include "output.h"
#include "picture.h"

namespace record {

// The file name of a refresh's frame.
std::string frame_file_name(std::uint64_t refresh);

class frame_folder_output final : public output {
public:
    // `level`: zlib's, 0 to 9; `force`: replace a folder of frames. With the
    // monitor's look the frames are red, green, blue at its size.
    frame_folder_output(std::filesystem::path target, frame_geometry geometry, int level, bool force,
                        look_choice look = {});
    ~frame_folder_output() override;  // drops what waits, lets the workers end

    void add(std::uint64_t refresh, screen_pixels pixels, colour_table dac) override;
    void finish() override;

private:
    struct job {
        std::uint64_t refresh;
        picture p;
        std::array<std::uint8_t, platform::dac_size> palette;
        std::vector<std::uint8_t> rgb;  // the monitor's look: the frame, not p
    };
    void work();
    void stop();

    frame_geometry geometry_;
    int level_;
    std::optional<crt_frames> crt_;
    std::string shown_;  // the folder as the user named it
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<job> jobs_;
    bool closing_ = false;
    bool failed_ = false;
    std::string error_;
    std::vector<std::thread> workers_;
};

}  // namespace record
