find_package(Threads REQUIRED)

# One flags target shared by every library, program and test.
add_library(quandrel_flags INTERFACE)
target_compile_features(quandrel_flags INTERFACE cxx_std_20)
target_compile_options(quandrel_flags INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
target_compile_definitions(quandrel_flags INTERFACE QT_NO_CAST_FROM_ASCII _FILE_OFFSET_BITS=64)
if(QUANDREL_SANITIZE)
  target_compile_options(quandrel_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quandrel_flags INTERFACE -fsanitize=address,undefined)
endif()

if(QUANDREL_TSAN)
  # The jobs' worker pool under ThreadSanitizer (a build of its own: it cannot share one with ASan).
  target_compile_options(quandrel_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(quandrel_flags INTERFACE -fsanitize=thread)
endif()

if(QUANDREL_FUZZ)
  # Coverage for the fuzzers reaches into the core, not only the fuzz targets themselves.
  target_compile_options(quandrel_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/TestBuild.cmake)

# quandrel_add_gtest(name sources... [LIBS libs...]): one GoogleTest executable registered with CTest.
function(quandrel_add_gtest name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE quandrel_core quandrel_test_support GTest::gtest GTest::gtest_main ${ARG_LIBS})
  quandrel_test_build(${name} gtest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 600 PROPERTIES TIMEOUT 1200)
endfunction()

# quandrel_add_qtest(name sources... [LIBS libs...]): one Qt Test executable run headless.
function(quandrel_add_qtest name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE quandrel_ui quandrel_test_support Qt6::Test ${ARG_LIBS})
  quandrel_test_build(${name} qtest)
  add_test(NAME ${name} COMMAND ${name})
  # Hang guards only: the whole executable is one CTest test, and a test function waits for its
  # conditions (tests/support/QtWaits.h), which under the sanitizers on a loaded machine may take
  # many minutes in all.
  set_tests_properties(${name} PROPERTIES TIMEOUT 1800
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTEST_FUNCTION_TIMEOUT=900000;QTEST_DISABLE_STACK_DUMP=1")
endfunction()
