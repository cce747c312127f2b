# Writes build_version_text.h: the project's version, and what `git describe`
# says when the sources are a git checkout of their own (not an unpacked
# archive inside some other repository). configure_file leaves the header
# untouched when nothing changed, so a build recompiles its one user only
# when the version did.
#   cmake -DVERSION=1.0.0 -DSOURCE_DIR=... -DINPUT=build_version_text.h.in
#         -DOUTPUT=build_version_text.h -P build_version.cmake
set(BUILD_VERSION "${VERSION}")
find_program(GIT_PROGRAM git)
if(GIT_PROGRAM)
  execute_process(COMMAND "${GIT_PROGRAM}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
                  OUTPUT_VARIABLE top RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(status EQUAL 0 AND top)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
    if(top STREQUAL source)
      execute_process(COMMAND "${GIT_PROGRAM}" -C "${SOURCE_DIR}" describe --tags --always --dirty
                      OUTPUT_VARIABLE described RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE
                      ERROR_QUIET)
      if(status EQUAL 0 AND described MATCHES "^[A-Za-z0-9._+~-]+$")
        set(BUILD_VERSION "${VERSION} (git ${described})")
      endif()
    endif()
  endif()
endif()
configure_file("${INPUT}" "${OUTPUT}" @ONLY)
