#include "console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cp437.h"
#include "vga_tables.h"

namespace platform {

namespace {

// The first error writing standard output (0: none).
int stdout_error = 0;

class stdout_console final : public console {
public:
    stdout_console(bool terminal, text_rows_writer rows) : terminal_(terminal), rows_(std::move(rows)) {}

    void write(std::string_view bytes) override {
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() && !stdout_error)
            stdout_error = errno;
    }
    void text_mode_entered() override {
        if (terminal_) write("\x1b[0m\x1b[H\x1b[2J");
    }
    void show(const text_screen& screen) override {
        if (!terminal_)
            write(plain_rows(screen));
        else
            write(rows_ ? rows_(screen, terminal_width()) : terminal_rows(screen, terminal_width()));
    }
    void flush() override {
        if (std::fflush(stdout) != 0 && !stdout_error) stdout_error = errno;
    }

private:
    static int terminal_width() {
        winsize size{};
        return ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
    }

    bool terminal_;
    text_rows_writer rows_;
};

}  // namespace

std::unique_ptr<console> open_stdout_console(console_style style) {
    return std::make_unique<stdout_console>(
        style == console_style::automatic && isatty(STDOUT_FILENO) && terminal_moves_cursor(), nullptr);
}

std::unique_ptr<console> open_stdout_console(text_rows_writer rows) {
    return std::make_unique<stdout_console>(isatty(STDOUT_FILENO) && terminal_moves_cursor(),
                                            std::move(rows));
}

int stdout_checked(const char* program, int status) {
    errno = 0;
    if (std::fflush(stdout) != 0 && !stdout_error) stdout_error = errno ? errno : EIO;
    if (std::ferror(stdout) && !stdout_error) stdout_error = EIO;
    if (!stdout_error) return status;
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program, std::strerror(stdout_error));
    return status ? status : 1;
}

bool terminal_moves_cursor() {
    const char* name = std::getenv("TERM");
    return name && *name && std::strcmp(name, "dumb") != 0;
}

std::string terminal_rows(const text_screen& screen, int width) {
    std::string out = "\x1b[0m\x1b[H";
    const int rows = rows_in_use(screen.cells, screen.rows);
    for (int row = 0; row < rows; ++row) {
        int end = columns_in_use(screen.cells, row);
        // A row that fills the terminal's width leaves the cursor on its
        // last column, waiting to wrap, where an erase would take the last
        // character: a full row needs none.
        const bool full = width > 0 && end >= width;
        if (full) end = width;
        int attribute = -1;
        for (int column = 0; column < end; ++column) {
            const std::size_t at = cell_offset(row, column);
            const int a = screen.cells[at + 1];
            if (a != attribute) {
                attribute = a;
                const std::uint8_t* fg = &screen.dac[3u * text_palette_register[a & 15]];
                const std::uint8_t* bg = &screen.dac[3u * text_palette_register[(a >> 4) & 7]];
                char sgr[80];
                std::snprintf(sgr, sizeof sgr, "\x1b[0;%s38;2;%d;%d;%d;48;2;%d;%d;%dm",
                              (a & 0x80) ? "5;" : "", expand6(fg[0]), expand6(fg[1]), expand6(fg[2]),
                              expand6(bg[0]), expand6(bg[1]), expand6(bg[2]));
                out += sgr;
            }
            out += cp437_to_utf8(screen.cells[at]);
        }
        out += full ? "\x1b[0m" : "\x1b[0m\x1b[K";
        if (row + 1 < rows) out += "\r\n";
    }
    char move[32];
    std::snprintf(move, sizeof move, "\x1b[%d;%dH", screen.cursor_row, screen.cursor_column);
    out += move;
    return out;
}

}  // namespace platform
