# Builds the intro's recorder and headless player from the ad AD in the
# build folder BINARY (the sysop's round trip): a build of its own, as
# `make run AD=...` makes one. With -DDOS=ON it builds the ad's DOS program
# instead, BINARY/dos/INTRO.EXE, as `make dos AD=...` does.
#   cmake -DSOURCE=... -DBINARY=... -DAD=... [-DDOS=ON] -P build_ad.cmake
if(DOS)
  set(flags -DINTRO_DOS=ON)
  set(targets dos_intro)
else()
  set(flags)
  set(targets bbs-intro-record bbs-intro-headless)
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G Ninja -DCMAKE_BUILD_TYPE=Release -DINTRO_TESTS=OFF
          -DINTRO_BENCH=OFF -DINTRO_AD=${AD} ${flags}
  RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring the ad's build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} -j 4 --target ${targets} RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "building the ad failed")
endif()
