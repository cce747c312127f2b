// The web display: the machine in a page's canvas, paced by the browser's
// animation frames (WebAssembly, built with emscripten and -sASYNCIFY).
//
// Binds: the page's presenter (web/presenter.js) through the imports of
// web_imports.js. Needs: machine.h, web_timing.h, web_keys.h, the recorder's
// text-screen image (text_image.h).
//  [X] each refresh shown by the first animation frame at or after its
//      deadline, the last of those due drawn (web_timing.h)
//  [X] the program sleeps between frames: the import that waits for the next
//      frame unwinds to the browser and the frame's callback resumes it
//  [X] a hidden page pauses the program
//  [X] keys from the page (web_keys.h) and a tap on the picture as a key
//  [X] mode 3: the text screen as a 9 x 16 dot image and as plain rows
//  [X] hooks for tests: hold after refresh N, a virtual frame clock
#pragma once

namespace platform {

// Plays `entry` once on a fresh machine shown in the page, after `reset`
// has put the program's built-in state back; returns its exit status.
int play_on_web(int (*entry)(), void (*reset)());

}  // namespace platform
