#include "scripted_run.h"

namespace platform {

namespace {

// Removes the machine however the run ends.
struct machine_removal {
    machine_removal() = default;
    machine_removal(const machine_removal&) = delete;
    machine_removal& operator=(const machine_removal&) = delete;
    ~machine_removal() { remove_machine(); }
};

}  // namespace

headless_result run_headless(const headless_program& program, headless_script script) {
    if (program.reset) program.reset();
    headless_display& shown = install_headless(script.options, std::move(script.prints_on));
    const machine_removal removal;
    if (script.record) shown.record(script.record);
    if (script.on_refresh) shown.on_refresh(script.on_refresh);
    shown.set_refresh_limit(script.refresh_limit);
    if (script.key_at_refresh)
        shown.press_at_refresh(*script.key_at_refresh, script.key);
    else
        shown.press_at_poll(script.key_at_poll.value_or(poll_after_one_pass(program.message_length)),
                            script.key);

    headless_result result;
    result.status = run_program(program.entry);
    machine& m = the_machine();
    result.frames = shown.take_frames();
    result.console = m.console_output();
    result.mode = m.mode();
    result.text_rows = m.text_row_count();
    const auto cells = m.text_cells();
    result.text_cells.assign(cells.begin(), cells.end());
    std::copy(m.dac().begin(), m.dac().end(), result.dac.begin());
    result.cursor = m.cursor();
    return result;
}

}  // namespace platform
