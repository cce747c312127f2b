/*
 * Writes each refresh as its own PNG through a bounded queue and a pool of threads. add() prepares
 * a job on the calling thread and queues it, and work() takes jobs and encodes them. mutex_ guards
 * the queue and the closing and failure flags; a worker's error is kept and thrown to the caller
 * by a later add() or by finish().
 */
#include "frame_folder_output.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "interrupts.h"
#include "png_write.h"

namespace record {

namespace {

// Refreshes waiting for a worker before add() waits.
constexpr std::size_t queue_limit = 64;

}  // namespace

// Refresh 7 gives frame-000007.png; numbers above 999999 simply get longer.
std::string frame_file_name(std::uint64_t refresh) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(refresh));
    return name;
}

frame_folder_output::frame_folder_output(std::filesystem::path target, frame_geometry geometry, int level,
                                         bool force, look_choice look)
    : output(std::move(target), true, force),
      geometry_(geometry),
      level_(level),
      shown_(stage().target().string()) {
    if (look.crt) crt_.emplace(look.width, look.height);
}

frame_folder_output::~frame_folder_output() {
    // Unfinished (a failure, an interrupt): what still waits would only be removed.
    {
        std::lock_guard lock(mutex_);
        jobs_.clear();
    }
    stop();
}

void frame_folder_output::add(std::uint64_t refresh, screen_pixels pixels, colour_table dac) {
    if (workers_.empty()) {
        // hardware_concurrency may answer 0, which the clamp raises to one worker.
        const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
        for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { work(); });
    }
    job j{refresh, {}, {}, {}};
    if (crt_) {
        crt_->draw(pixels, dac);
        // Copied, because the next draw changes the renderer's frame while a worker may still be
        // encoding this one.
        j.rgb = crt_->rgb();
    } else {
        shape(geometry_, pixels, j.p);
        for (std::size_t i = 0; i < platform::dac_size; ++i) j.palette[i] = platform::expand6(dac[i]);
    }
    std::unique_lock lock(mutex_);
    // Looks for an interrupt now and then while the disk is slow.
    while (!room_.wait_for(lock, std::chrono::milliseconds(50),
                           [this] { return jobs_.size() < queue_limit || failed_; }))
        stop_if_interrupted();
    // A failure also ends the wait above, so a full queue cannot hold the caller back from seeing
    // it.
    if (failed_) throw std::runtime_error(error_);
    jobs_.push_back(std::move(j));
    ready_.notify_one();
}

void frame_folder_output::finish() {
    stop();
    // Read without the lock, as stop() has joined the workers.
    if (failed_) throw std::runtime_error(error_);
}

void frame_folder_output::work() {
    png_write::encoder png;
    for (;;) {
        job j;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return !jobs_.empty() || closing_; });
            // Closing alone does not end a worker: jobs still queued are written first, which
            // finish() relies on.
            if (jobs_.empty()) return;
            j = std::move(jobs_.front());
            jobs_.pop_front();
            room_.notify_one();
        }
        try {
            const std::string name = frame_file_name(j.refresh);
            write_through(stage().create(name), shown_ + "/" + name, [&](std::FILE* f) {
                if (crt_)
                    png.rgb(f, crt_->width(), crt_->height(), j.rgb, level_);
                else
                    png.indexed(f, j.p.width, j.p.height, j.p.pixels, j.palette, level_);
            });
        } catch (const std::exception& e) {
            // An exception leaving the thread would end the program, so it is stored here. Only
            // the first message is kept.
            std::lock_guard lock(mutex_);
            if (!failed_) error_ = e.what();
            failed_ = true;
            room_.notify_all();
        }
    }
}

void frame_folder_output::stop() {
    {
        // Set under the lock, or a worker between its test and its sleep could miss the wake-up.
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    ready_.notify_all();
    // finish() and the destructor both come here; joinable() makes the second call harmless.
    for (std::thread& t : workers_)
        if (t.joinable()) t.join();
}

}  // namespace record
