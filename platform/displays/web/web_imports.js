// The imports of the web display (web_display.cpp): each passes the call on
// to the page's presenter (web/presenter.js, Module.webPage).
mergeInto(LibraryManager.library, {
  // Unwinds the program to the browser until the next animation frame
  // (listed in -sASYNCIFY_IMPORTS).
  web_wait_frame: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.webPage.waitFrame(wakeUp);
    });
  },
  web_frame_ms: function () {
    return Module.webPage.frameMs();
  },
  web_was_hidden: function () {
    return Module.webPage.takeHidden() ? 1 : 0;
  },
  web_present: function (rgba, refresh, firstRow, rows) {
    var from = rgba + firstRow * 320 * 4;
    Module.webPage.present(HEAPU8.subarray(from, from + rows * 320 * 4), refresh, firstRow, rows);
  },
  web_mode: function (mode) {
    Module.webPage.mode(mode);
  },
  web_show_text: function (rgba, width, height, rows, length) {
    Module.webPage.showText(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height,
                            UTF8ToString(rows, length));
  },
  web_print: function (text, length) {
    Module.webPage.print(UTF8ToString(text, length));
  },
  web_held: function (refresh) {
    Module.webPage.held(refresh);
  },
});
