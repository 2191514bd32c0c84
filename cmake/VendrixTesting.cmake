# vendrix_add_qtest(<name> SOURCES <files...> LIBS <targets...> [GUI])
# Builds one QtTest executable into build/bin and registers it with CTest.
# Every test runs through tests/run-test.sh with XDG folders of its own, so
# tests can run side by side (ctest -j); GUI tests get an X server of their own
# there too (their own keyboard focus, windows and window manager).
# Qt Test gives every test its build and source folders as definitions, for
# QFINDTESTDATA, which no test here uses. Each is an absolute path, so no
# object of a test could come from the compiler cache in a second clone: they
# are left out (QtTest has a fallback for both).
if(TARGET Qt6::Test)
  get_target_property(vendrix_qtest_definitions Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER vendrix_qtest_definitions EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
  set_target_properties(Qt6::Test PROPERTIES
    INTERFACE_COMPILE_DEFINITIONS "${vendrix_qtest_definitions}")
endif()

function(vendrix_add_qtest name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  # tests/TestPaths.h: the source and build folders, from the environment
  # below rather than compiled in, so a second clone's test objects come from
  # the compiler cache.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  # A test's own code is built without optimisation, which takes 40 % off
  # compiling it; the modules it tests keep the build type's flags.
  # _FORTIFY_SOURCE goes with the optimisation it needs.
  target_compile_options(${name} PRIVATE "$<$<NOT:$<CONFIG:Debug>>:-O0;-U_FORTIFY_SOURCE>")
  # The Qt Widgets header set where the test sees Qt Gui, else the QtCore one.
  set(pch core)
  foreach(lib IN LISTS ARG_LIBS)
    if(lib MATCHES "^(vendrix_app|vendrix_browser|vendrix_skinsb|vendrix_catalog|vendrix_sandbox_core|Qt6::Gui|Qt6::Widgets)$")
      set(pch widgets)
    endif()
  endforeach()
  vendrix_use_pch(${name} ${pch})
  set(runner ${CMAKE_SOURCE_DIR}/tests/run-test.sh)
  if(ARG_GUI)
    add_test(NAME ${name} COMMAND ${runner} --display $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${runner} $<TARGET_FILE:${name}>)
  endif()
  set(env "QTWEBENGINE_DISABLE_SANDBOX=1"
          "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox"
          "VENDRIX_SANDBOX_BIN=${CMAKE_BINARY_DIR}/bin/vendrix-sandbox"
          "VENDRIX_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
          "VENDRIX_BINARY_DIR=${CMAKE_BINARY_DIR}"
          # A program a test starts without its own data folder keeps its
          # desk store in the build tree, never in the user's.
          "XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-data")
  if(NOT ARG_GUI)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600)
  if(ARG_GUI)
    set_tests_properties(${name} PROPERTIES LABELS gui)
  endif()
endfunction()
