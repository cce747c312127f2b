# The page's shell (web/make_shell.cmake) titled with the board's name, its
# HTML's and emscripten's special characters escaped, in both pages.
#   cmake -DSOURCE=... -DWORK=... -P page_shell.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/details.txt" "Call the board\n")
set(name [=[Harbour <Lights> & "Co" {#1}]=])
set(escaped [=[Harbour &lt;Lights&gt; &amp; &quot;Co&quot; &#123;&#35;1}]=])
file(WRITE "${WORK}/board.txt" "${name}\n")
foreach(page index single)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DPAGE=${page} -DWEB=${SOURCE}/web -DDETAILS=${WORK}/details.txt
            -DBOARD=${WORK}/board.txt -DOUT=${WORK}/${page}.html -P ${SOURCE}/web/make_shell.cmake
    RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "make_shell.cmake failed for the ${page} page")
  endif()
  file(READ "${WORK}/${page}.html" html)
  foreach(want "<title>${escaped}</title>" "aria-label=\"The ${escaped} intro\"")
    string(FIND "${html}" "${want}" at)
    if(at LESS 0)
      message(FATAL_ERROR "the ${page} page lacks ${want}")
    endif()
  endforeach()
  foreach(unwanted "Cobalt Lighthouse" "<Lights>")
    string(FIND "${html}" "${unwanted}" at)
    if(NOT at LESS 0)
      message(FATAL_ERROR "the ${page} page holds ${unwanted}")
    endif()
  endforeach()
endforeach()
