// Presenting through an SDL renderer on a real GPU: the changed rectangles
// go into a streaming texture of the picture's size, which is drawn into the
// letterboxed window and presented at the monitor's vertical sync.
#include <SDL2/SDL.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "picture_painter.h"
#include "presenter.h"
#include "window_scaler.h"

namespace platform {

namespace {

// True when an SDL renderer draws with a real GPU (not a GL software rasteriser).
bool renders_on_gpu(SDL_Renderer* r) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(r, &info) != 0 || !(info.flags & SDL_RENDERER_ACCELERATED)) return false;
    if (std::strncmp(info.name, "opengl", 6) != 0) return true;  // Direct3D-like back ends are GPUs
    using get_string = const unsigned char* (*)(unsigned);
    auto gl_get_string = reinterpret_cast<get_string>(SDL_GL_GetProcAddress("glGetString"));
    const char* name =
        gl_get_string ? reinterpret_cast<const char*>(gl_get_string(0x1F01 /* GL_RENDERER */)) : nullptr;
    return name && !std::strstr(name, "llvmpipe") && !std::strstr(name, "softpipe") &&
           !std::strstr(name, "Software") && !std::strstr(name, "swrast");
}

class renderer_presenter final : public presenter {
public:
    explicit renderer_presenter(SDL_Renderer* renderer) : renderer_(renderer) {}
    ~renderer_presenter() override {
        if (texture_) SDL_DestroyTexture(texture_);
        SDL_DestroyRenderer(renderer_);
    }

    bool relayout() override {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer_, &w, &h);
        picture_ = picture_rect(w, h);
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                     picture_.w, picture_.h);
        canvas_.assign(static_cast<std::size_t>(picture_.w) * picture_.h, 0);
        scaler_.resize(picture_.w, picture_.h);
        return true;
    }

    bool draw(std::span<const std::uint8_t, framebuffer_size> pixels,
              std::span<const std::uint8_t, dac_size> dac, bool everything) override {
        changed_ = 0;
        everything_ = everything;
        if (picture_.empty()) return false;
        for (const pixel_rect& c :
             scaler_.update(pixels, dac, write_only_pixels(canvas_.data(), picture_.w), everything)) {
            const SDL_Rect r{c.x, c.y, c.w, c.h};
            SDL_UpdateTexture(texture_, &r, canvas_.data() + static_cast<std::size_t>(c.y) * picture_.w + c.x,
                              picture_.w * 4);
            ++changed_;
        }
        return true;
    }

    int show() override {
        if (changed_ == 0 && !everything_) return 0;
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        const SDL_Rect to{picture_.x, picture_.y, picture_.w, picture_.h};
        SDL_RenderCopy(renderer_, texture_, nullptr, &to);
        SDL_RenderPresent(renderer_);  // waits for the monitor's vertical sync
        return std::max(changed_, 1);
    }

    void blank() {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderPresent(renderer_);
    }

    void set_look(bool crt) override { scaler_.set_look(crt); }

private:
    SDL_Renderer* renderer_;
    SDL_Texture* texture_ = nullptr;     // the picture, picture_ size
    std::vector<std::uint32_t> canvas_;  // the scaled picture (texture upload source)
    pixel_rect picture_;                 // where the picture sits in the window
    picture_painter scaler_;
    int changed_ = 0;  // rectangles the last draw updated in the texture
    bool everything_ = false;
};

}  // namespace

bool gpu_may_render() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return true;
    Display* x = XOpenDisplay(nullptr);
    if (!x) return false;
    int opcode = 0, event = 0, error = 0;
    const bool dri = XQueryExtension(x, "DRI3", &opcode, &event, &error) ||
                     XQueryExtension(x, "DRI2", &opcode, &event, &error);
    XCloseDisplay(x);
    return dri;
}

std::unique_ptr<presenter> open_renderer_presenter(SDL_Window* window) {
    SDL_Renderer* renderer =
        SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer) return nullptr;
    if (!renders_on_gpu(renderer)) {
        SDL_DestroyRenderer(renderer);
        return nullptr;
    }
    auto shown = std::make_unique<renderer_presenter>(renderer);
    shown->relayout();
    shown->blank();  // until the first refresh arrives
    return shown;
}

}  // namespace platform
