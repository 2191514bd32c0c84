# vendrix_add_qtest(<name> SOURCES <files...> LIBS <targets...> [GUI])
# Builds one QtTest executable into build/bin and registers it with CTest.
# GUI tests need a display; test.sh runs ctest under xvfb-run.
function(vendrix_add_qtest name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE
    VENDRIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VENDRIX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set(env "QTWEBENGINE_DISABLE_SANDBOX=1"
          "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox"
          "VENDRIX_SANDBOX_BIN=${CMAKE_BINARY_DIR}/bin/vendrix-sandbox"
          # A program a test starts without its own data folder keeps its
          # desk store in the build tree, never in the user's.
          "XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-data")
  if(NOT ARG_GUI)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600)
  if(ARG_GUI)
    set_tests_properties(${name} PROPERTIES LABELS gui RUN_SERIAL TRUE)
  endif()
endfunction()
