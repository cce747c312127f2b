// The window display's presenters: each gets refreshes of mode 13h onto the
// window one way. Internal to the window display (window_display.cpp picks
// one). The header includes neither SDL nor X11: it declares SDL_Window, and
// an X window is its XID.
//
//  present_renderer.cpp   an SDL renderer on a real GPU, at vertical sync
//  present_surface.cpp    SDL's window surface, only the changed rectangles
//  present_x11_shm.cpp    an X11 shared-memory image on an X connection of
//                         its own, drawn from the machine's thread
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "colour.h"
#include "machine.h"

struct SDL_Window;

namespace platform {

class presenter {
public:
    virtual ~presenter() = default;
    // Lays the picture out afresh in the window as it is now (its size
    // changed), black around it: the next draw draws everything. False when
    // this presenter cannot draw on the window (the caller takes another).
    virtual bool relayout() = 0;
    // Scales a refresh into the presenter's pixels: what changed since the
    // last draw, or everything (the bars too) when `everything` is set. Does
    // not wait; the refresh need only stay unchanged until it returns. False
    // when there is nothing to draw into (then nothing is to be shown).
    virtual bool draw(std::span<const std::uint8_t, framebuffer_size> pixels,
                      std::span<const std::uint8_t, dac_size> dac, bool everything) = 0;
    // Puts what the last draw drew on the window; may wait (for vertical
    // sync). Answers how many rectangles went out: 0 when nothing had
    // changed and the window already shows it.
    virtual int show() = 0;
    // Sharp pixels or the monitor's look (crt_look.h) from the next draw,
    // which draws everything when the look changed.
    virtual void set_look(bool crt) = 0;
};

// ---- On the thread that handles the window's events (SDL's) ----

// True unless the window server has no GPU to hand out (an X server with
// neither DRI extension: Xvfb, a remote display). Asked before the window
// opens: a window for a renderer is created for OpenGL.
bool gpu_may_render();
// A renderer with vertical sync on a real GPU (not a GL software
// rasteriser), showing black; nullptr when there is none.
std::unique_ptr<presenter> open_renderer_presenter(SDL_Window* window);
// The window's own surface, showing black.
std::unique_ptr<presenter> open_surface_presenter(SDL_Window* window);

// ---- On the machine's thread ----

// An X11 window that the machine's thread draws itself: its X window and
// size in pixels, as the presenting thread saw them last.
struct x11_target {
    unsigned long window = 0;
    int width = 0, height = 0;
};
class x11_presenter : public presenter {
public:
    // Where the next relayout lays the picture out.
    virtual void aim_at(const x11_target& target) = 0;
    // The window is about to go: nothing is put on it from now on.
    virtual void let_go() = 0;
    // The next draw is of refresh `number` (or the machine as it is after
    // it), whose rows of video memory last changed as `stored` says (null:
    // not known): only the rows stored into since the refresh drawn last are
    // compared.
    virtual void next_refresh(std::uint64_t number, const row_stores* stored) = 0;
};
// On a connection of its own to the X server of $DISPLAY; nullptr when there
// is none. Every relayout opens a shared image, false when the server cannot
// share memory with this process (a remote one) or the window is not 32-bit.
std::unique_ptr<x11_presenter> open_x11_shm_presenter();

}  // namespace platform
