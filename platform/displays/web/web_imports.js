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
  // The whole picture each time (the page reads the rows that changed).
  web_present: function (indexes, colours, coloursChanged, rgba, refresh, firstRow, rows) {
    Module.webPage.present({
      indexes: HEAPU8.subarray(indexes, indexes + 320 * 200),
      colours: HEAPU8.subarray(colours, colours + 256 * 4),
      coloursChanged: coloursChanged !== 0,
      rgba: HEAPU8.subarray(rgba, rgba + 320 * 200 * 4),
    }, refresh, firstRow, rows);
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
