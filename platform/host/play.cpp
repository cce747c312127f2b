#include "play.h"

namespace platform {

int play(std::unique_ptr<display> shown_on, int (*entry)(), machine_options options, console_style style) {
    machine& m = install_machine(std::move(shown_on), options, open_stdout_console(style));
    int status = 0;
    try {
        status = entry();
    } catch (const program_exit& e) {
        status = e.status;
    }
    m.finish();
    remove_machine();
    return status;
}

}  // namespace platform
