// The intro in a browser page (index.html): the page's script calls
// web_play each time it starts the intro, and again for "play again".
// Returns the intro's exit status.
#include <emscripten.h>

#include "intro.h"
#include "intro_program.h"
#include "web.h"

extern "C" EMSCRIPTEN_KEEPALIVE int web_play() {
    return platform::play_on_web(run_intro, intro_program().reset);
}
