// Presenting through SDL's window surface, where there is no GPU and no
// memory to share with the server (remote X, Wayland): the picture is scaled
// straight into the surface and only the changed rectangles are sent.
#include <SDL2/SDL.h>

#include <vector>

#include "picture_painter.h"
#include "presenter.h"
#include "window_scaler.h"

namespace platform {

namespace {

class surface_presenter final : public presenter {
public:
    explicit surface_presenter(SDL_Window* window) : window_(window) {}

    bool relayout() override {
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(window_, &w, &h);
        picture_ = picture_rect(w, h);
        pixel_layout layout;
        if (SDL_Surface* s = SDL_GetWindowSurface(window_); s && s->format->BytesPerPixel == 4) {
            layout.red_shift = s->format->Rshift;
            layout.green_shift = s->format->Gshift;
            layout.blue_shift = s->format->Bshift;
            SDL_FillRect(s, nullptr, 0);
        }
        scaler_.resize(picture_.w, picture_.h, layout);
        return true;
    }

    bool draw(std::span<const std::uint8_t, framebuffer_size> pixels,
              std::span<const std::uint8_t, dac_size> dac, bool everything) override {
        rects_.clear();
        everything_ = everything;
        if (picture_.empty()) return false;
        SDL_Surface* s = SDL_GetWindowSurface(window_);
        if (!s || s->format->BytesPerPixel != 4) return false;
        if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
        const int pitch = s->pitch / 4;
        auto* origin = static_cast<std::uint32_t*>(s->pixels) +
                       static_cast<std::ptrdiff_t>(picture_.y) * pitch + picture_.x;
        for (const pixel_rect& c : scaler_.update(pixels, dac, write_only_pixels(origin, pitch), everything))
            rects_.push_back({picture_.x + c.x, picture_.y + c.y, c.w, c.h});
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        return true;
    }

    int show() override {
        if (everything_) {
            SDL_UpdateWindowSurface(window_);
            return 1;
        }
        if (!rects_.empty())
            SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
        return static_cast<int>(rects_.size());
    }

    void blank() {
        if (SDL_Surface* s = SDL_GetWindowSurface(window_)) {
            SDL_FillRect(s, nullptr, 0);
            SDL_UpdateWindowSurface(window_);
        }
    }

    void set_look(bool crt) override { scaler_.set_look(crt); }

private:
    SDL_Window* window_;
    pixel_rect picture_;  // where the picture sits in the window
    picture_painter scaler_;
    std::vector<SDL_Rect> rects_;  // what the last draw drew
    bool everything_ = false;
};

}  // namespace

std::unique_ptr<presenter> open_surface_presenter(SDL_Window* window) {
    auto shown = std::make_unique<surface_presenter>(window);
    shown->relayout();
    shown->blank();  // until the first refresh arrives
    return shown;
}

}  // namespace platform
