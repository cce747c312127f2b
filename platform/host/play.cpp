#include "play.h"

namespace platform {

int play(std::unique_ptr<display> shown_on, int (*entry)(), machine_options options, console_style style) {
    install_machine(std::move(shown_on), options, open_stdout_console(style));
    const int status = run_program(entry);
    remove_machine();
    return status;
}

int play(std::unique_ptr<display> shown_on, int (*entry)(), std::unique_ptr<console> prints_on) {
    install_machine(std::move(shown_on), {}, std::move(prints_on));
    const int status = run_program(entry);
    remove_machine();
    return status;
}

}  // namespace platform
