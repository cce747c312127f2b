# Writes a page's shell (emscripten's --shell-file) from shell.html.in, at
# build time since the board's details come from the ad's files:
#
#   cmake -DPAGE=index|single -DWEB=web/ -DDETAILS=board_details.txt -DBOARD=board_name.txt
#         -DOUT=shell.html -P make_shell.cmake
#
# The board's name (printable ASCII, checked by embed_data) titles the page
# and names its picture.
#
# The served page (index) takes its style, its head script and its icon from
# files of its own folder, so that a Content-Security-Policy of
# default-src 'self' allows them; the single file has its style inline and
# no icon to fetch.
file(READ "${DETAILS}" details)
string(REPLACE "&" "&amp;" details "${details}")
string(REPLACE "<" "&lt;" details "${details}")
string(REPLACE ">" "&gt;" details "${details}")
# One line, and no brace: emscripten reads the shell through its preprocessor,
# which takes a line starting with # for a directive, {{{ }}} for a macro
# and two empty lines for one.
string(REPLACE "{" "&#123;" details "${details}")
string(REGEX REPLACE "\n+$" "" details "${details}")
string(REPLACE "\n" "&#10;" WEB_DETAILS "${details}")
file(READ "${BOARD}" board)
string(REGEX REPLACE "\n.*" "" board "${board}")
string(REPLACE "&" "&amp;" board "${board}")
string(REPLACE "<" "&lt;" board "${board}")
string(REPLACE ">" "&gt;" board "${board}")
string(REPLACE "\"" "&quot;" board "${board}")
string(REPLACE "#" "&#35;" board "${board}")
string(REPLACE "{" "&#123;" WEB_BOARD "${board}")
if(PAGE STREQUAL "index")
  set(WEB_HEAD "<link rel=\"icon\" href=\"icon.png\">\n<link rel=\"stylesheet\" href=\"index.css\">\n<script src=\"preload.js\"></script>")
else()
  file(READ "${WEB}/page.css" style)
  set(WEB_HEAD "<link rel=\"icon\" href=\"data:,\">\n<style>\n${style}</style>")
endif()
configure_file("${WEB}/shell.html.in" "${OUT}" @ONLY)
