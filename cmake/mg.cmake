# Helpers shared by every folder.

# mg_test(NAME SOURCES a.cpp ... LIBS x y [THREADED] [DISPLAY])
# One GoogleTest executable registered with ctest. THREADED tests also run under ThreadSanitizer;
# DISPLAY tests run in a virtual X server of their own (xvfb-run), so window tests never skip.
function(mg_test name)
  cmake_parse_arguments(T "THREADED;DISPLAY" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE MG_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(command ${name})
  if(T_DISPLAY)
    find_program(MG_XVFB_RUN xvfb-run REQUIRED)  # package xvfb, installed by scripts/setup
    # Builds on one machine run at once: the search for a free server number starts at a
    # number of this process's own, and the cookie stays in the build folder.
    set(command sh -c "exec ${MG_XVFB_RUN} -a -n $(( $$ % 400 + 100 )) -f ${CMAKE_CURRENT_BINARY_DIR}/${name}.xauth -s '-screen 0 1280x1024x24' \"$@\"" sh $<TARGET_FILE:${name}>)
  endif()
  add_test(NAME ${name} COMMAND ${command} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  if(T_THREADED)
    set_tests_properties(${name} PROPERTIES LABELS threaded)
    add_dependencies(threaded_tests ${name})
  endif()
endfunction()
