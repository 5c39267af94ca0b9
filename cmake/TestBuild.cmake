# How the test executables are compiled. Their sources are most of what the test command
# builds, three times over (plain, sanitizers, threads), and most of that time went into
# optimising test code and parsing the same GoogleTest headers again for every file. So test
# code is built without optimisation (the code under test keeps the build's flags), and one
# precompiled header serves every GoogleTest executable. (Qt's headers gain nothing from one
# with GCC: loading a header of 200-300 MB took as long as parsing them.)
option(QUANDREL_TEST_PCH "Precompiled headers for the test executables" ON)

set(_quandrel_test_options -O0)

set(_quandrel_pch_gtest
    <gtest/gtest.h> <algorithm> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem>
    <fstream> <map> <memory> <optional> <set> <sstream> <string> <string_view> <thread> <vector>)

# The target that builds the GoogleTest executables' shared header, made on first use.
function(_quandrel_test_pch)
  if(TARGET quandrel_pch_gtest)
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/quandrel_pch_gtest.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Builds the precompiled header the tests share.\n")
  add_library(quandrel_pch_gtest OBJECT ${source})
  target_compile_options(quandrel_pch_gtest PRIVATE ${_quandrel_test_options})
  target_link_libraries(quandrel_pch_gtest PRIVATE quandrel_core quandrel_test_support GTest::gtest)
  target_precompile_headers(quandrel_pch_gtest PRIVATE ${_quandrel_pch_gtest})
endfunction()

# quandrel_test_build(target gtest|qtest): compile a test executable as described above.
function(quandrel_test_build target kind)
  target_compile_options(${target} PRIVATE ${_quandrel_test_options})
  if(QUANDREL_TEST_PCH AND kind STREQUAL "gtest")
    _quandrel_test_pch()
    target_precompile_headers(${target} REUSE_FROM quandrel_pch_gtest)
  endif()
endfunction()
