# How the test executables are compiled. Their sources are most of what the test command
# builds, three times over (plain, sanitizers, threads), and most of that time went into
# optimising test code and parsing the same GoogleTest and Qt headers again for every file. So
# test code is built without optimisation (the code under test keeps the build's flags), and one
# precompiled header serves every GoogleTest executable, one every Qt Test executable.
option(QUANDREL_TEST_PCH "Precompiled headers for the test executables" ON)

set(_quandrel_test_options -O0)
# Qt Test defines these per folder; the tests never look up test data by path, and one value
# for all lets every Qt test share the header.
set(_quandrel_qtest_options -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)

set(_quandrel_pch_gtest
    <gtest/gtest.h> <algorithm> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem>
    <fstream> <map> <memory> <optional> <set> <sstream> <string> <string_view> <thread> <vector>)
set(_quandrel_pch_qtest
    <QtTest> <QApplication> <QCheckBox> <QComboBox> <QDir> <QFile> <QLabel> <QLineEdit>
    <QMenu> <QPlainTextEdit> <QProgressBar> <QPushButton> <QScrollBar> <QSignalSpy>
    <QTableView> <QTemporaryDir> <QTextBlock> <QTextCursor> <QTextDocument> <QTimer>
    <QWidget> <memory> <string> <vector>)

# The target that builds the shared header of one kind (gtest or qtest), made on first use.
function(_quandrel_test_pch kind)
  set(pch quandrel_pch_${kind})
  if(TARGET ${pch})
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/${pch}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Builds the precompiled header the tests share.\n")
  add_library(${pch} OBJECT ${source})
  set_target_properties(${pch} PROPERTIES AUTOMOC OFF)
  target_compile_options(${pch} PRIVATE ${_quandrel_test_options})
  if(kind STREQUAL "qtest")
    target_link_libraries(${pch} PRIVATE quandrel_ui quandrel_test_support Qt6::Test)
    target_compile_options(${pch} PRIVATE ${_quandrel_qtest_options})
  else()
    target_link_libraries(${pch} PRIVATE quandrel_core quandrel_test_support GTest::gtest)
  endif()
  target_precompile_headers(${pch} PRIVATE ${_quandrel_pch_${kind}})
endfunction()

# quandrel_test_build(target gtest|qtest): compile a test executable as described above.
function(quandrel_test_build target kind)
  target_compile_options(${target} PRIVATE ${_quandrel_test_options})
  if(kind STREQUAL "qtest")
    target_compile_options(${target} PRIVATE ${_quandrel_qtest_options})
  endif()
  if(QUANDREL_TEST_PCH)
    _quandrel_test_pch(${kind})
    target_precompile_headers(${target} REUSE_FROM quandrel_pch_${kind})
  endif()
endfunction()
