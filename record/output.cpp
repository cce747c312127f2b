#include "output.h"

#include <stdexcept>
#include <utility>

namespace record {

output::output(std::filesystem::path target, bool directory)
    : target_(std::move(target)), directory_(directory) {}

output::~output() = default;

void output::plan(screen_pixels, colour_table) {}

const std::filesystem::path& output::temporary() {
    if (!stage_) stage_.emplace(target_, directory_);
    return stage_->temporary();
}

void output::commit(bool force) {
    if (!stage_) throw std::logic_error("an output committed before anything was added");
    stage_->commit(force);
}

}  // namespace record
