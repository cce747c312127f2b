/*
 * Gives outputs their staging object and a first pass that ignores each refresh.
 */
#include "output.h"

#include <utility>

namespace record {

output::output(std::filesystem::path target, bool directory, bool force)
    : stage_(std::move(target), directory, force) {}

output::~output() = default;

void output::plan(screen_pixels, colour_table) {}

}  // namespace record
