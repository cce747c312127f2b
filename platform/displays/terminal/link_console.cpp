#include "link_console.h"

#include <string>

namespace platform {

namespace {

class link_console final : public console {
public:
    link_console(std::shared_ptr<term::terminal_link> link, term::charset glyphs, int width)
        : link_(std::move(link)), glyphs_(glyphs), width_(width) {}

    void write(std::string_view bytes) override {
        std::string out;
        for (const char c : bytes) {
            if (c == '\n') out += '\r';
            out += c;
        }
        link_->write_all(out);
    }
    void show(const text_screen& screen) override {
        link_->write_all(term::ansi_text_rows(screen, glyphs_, width_));
    }

private:
    std::shared_ptr<term::terminal_link> link_;
    term::charset glyphs_;
    int width_;
};

}  // namespace

std::unique_ptr<console> open_link_console(std::shared_ptr<term::terminal_link> link, term::charset glyphs,
                                           int width) {
    return std::make_unique<link_console>(std::move(link), glyphs, width);
}

}  // namespace platform
