# An ad whose folder's path holds the characters a shell, make and CMake
# each take for their own (an apostrophe, a double quote, spaces, $, \, ;,
# #, [ and *), from `make run AD=...` to the build: the flags the Makefile
# hands CMake, as a shell passes them on, name the folder as it is; a build
# configured with them checks and embeds that ad.
#   cmake -DSOURCE=... -DWORK=... -P odd_path.cmake
file(REMOVE_RECURSE "${WORK}")
set(AD "${WORK}/Bob's \"best\" \$HOME \\ [ad]; #1 *")
# By mkdir and cp: CMake's own file commands take a backslash for a slash.
execute_process(COMMAND mkdir -p -- "${AD}" COMMAND_ERROR_IS_FATAL ANY)
foreach(f picture.png font.png message.txt exit_screen.bin)
  execute_process(COMMAND cp -- "${SOURCE}/data/${f}" "${AD}/${f}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The Makefile's flags, through the shell a recipe runs in.
execute_process(
  COMMAND make -s --no-print-directory -C "${SOURCE}" "--eval=ad-flags: ; @printf '%s\\n' $(AD_CMAKE_FLAGS)" ad-flags
          "AD=${AD}"
  OUTPUT_VARIABLE flags
  RESULT_VARIABLE made)
string(REGEX REPLACE "\n$" "" flags "${flags}")
execute_process(COMMAND realpath -- "${AD}" OUTPUT_VARIABLE real OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT made EQUAL 0 OR NOT flags STREQUAL "-DINTRO_AD:STRING=${real}")
  message(FATAL_ERROR "the Makefile hands CMake [${flags}] for the ad in [${real}]")
endif()

# A build of the embedded ad alone, configured with those flags.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${WORK}/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DINTRO_TESTS=OFF
          -DINTRO_BENCH=OFF -DINTRO_DOS=OFF "${flags}"
  RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring with the ad in [${real}] failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${WORK}/build" -j 4 --target intro_data RESULT_VARIABLE built)
if(NOT built EQUAL 0 OR NOT EXISTS "${WORK}/build/data/builtin_data.cpp")
  message(FATAL_ERROR "building the ad in [${real}] failed")
endif()
