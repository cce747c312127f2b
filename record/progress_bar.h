// The recorder's progress bar on standard error, redrawn when it moves a
// percent, cleared at the end (also when an error or interrupt ends the
// recording, before its line is printed).
#pragma once

#include <cstdint>

namespace record {

class progress_bar {
public:
    // `shown`: false draws nothing at all.
    progress_bar(bool shown, std::uint64_t total);
    ~progress_bar();  // clears the line, so that an error that ends the recording starts on its own
    progress_bar(const progress_bar&) = delete;
    progress_bar& operator=(const progress_bar&) = delete;
    // `done` of the total refreshes are recorded.
    void step(std::uint64_t done);
    // Clears the bar's line.
    void close();

private:
    bool shown_;
    std::uint64_t total_;
    int last_percent_ = -1;
};

}  // namespace record
