#include "ad_files.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "ad_format.h"
#include "png_write.h"

namespace ad {

namespace fs = std::filesystem;

namespace {

// The temporary being written, for the signal handler (one at a time).
char partial_path[4096];
volatile std::sig_atomic_t partial_set = 0;

extern "C" void on_signal(int signal) {
    if (partial_set) unlink(partial_path);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void remove_partial_files_on_signals() {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, on_signal);
}

void write_whole(const fs::path& path, const std::function<void(const fs::path&)>& write) {
    const fs::path partial = path.string() + ".partial";
    const std::string name = partial.string();
    if (name.size() >= sizeof partial_path)
        throw std::runtime_error(path.string() + ": the path is too long");
    std::memcpy(partial_path, name.c_str(), name.size() + 1);
    partial_set = 1;
    try {
        write(partial);
        std::error_code error;
        fs::rename(partial, path, error);
        if (error) throw std::runtime_error("cannot write " + path.string() + ": " + error.message());
    } catch (...) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        partial_set = 0;
        throw;
    }
    partial_set = 0;
}

void write_bytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
    write_whole(path, [&](const fs::path& to) {
        std::ofstream out(to, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) throw std::runtime_error("cannot write " + path.string());
    });
}

void write_sheet(const fs::path& path, const std::vector<std::uint8_t>& pixels,
                 const std::vector<std::uint8_t>& palette6) {
    std::vector<std::uint8_t> stored(palette6.size());
    for (std::size_t i = 0; i < stored.size(); ++i) stored[i] = stored_level(palette6[i]);
    write_whole(path, [&](const fs::path& to) {
        png_write::indexed(to.string(), sheet_width, sheet_height, pixels, stored, 9);
    });
}

}  // namespace ad
