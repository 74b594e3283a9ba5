# tamberlyn_test_pch_host(): with clang, the headers every test program parses (gtest,
# nlohmann/json, the standard library) are precompiled once, in a small program of their own with
# the test programs' flags, and every test program reuses them. g++ loads its large precompiled
# headers about as slowly as it parses these, so it goes without.
function(tamberlyn_test_pch_host)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  add_executable(tamberlyn_test_pch ${PROJECT_SOURCE_DIR}/tests/support/empty.cpp)
  target_link_libraries(tamberlyn_test_pch PRIVATE nlohmann_json::nlohmann_json GTest::gtest
    GTest::gtest_main GTest::gmock)
  target_compile_options(tamberlyn_test_pch PRIVATE ${TAMBERLYN_TEST_COMPILE_OPTIONS})
  target_compile_definitions(tamberlyn_test_pch PRIVATE
    TAMBERLYN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TAMBERLYN_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  target_precompile_headers(tamberlyn_test_pch PRIVATE
    <gtest/gtest.h> <nlohmann/json.hpp>
    <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstdio> <cstdlib> <cstring>
    <expected> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set>
    <span> <sstream> <string> <string_view> <thread> <utility> <vector>)
endfunction()

# tamberlyn_test(NAME SOURCES... LIBS ... [PROPERTIES ...] [EXECUTOR PROGRAM]): one gtest
# executable, its cases registered with ctest (with the test properties given, such as a fixture
# they need); with EXECUTOR, listed and run through that program.
function(tamberlyn_test name)
  cmake_parse_arguments(T "" "EXECUTOR" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_EXECUTOR)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${T_EXECUTOR})
  endif()
  if(TAMBERLYN_UNITY_BUILD)
    # Test files share gtest's heavy headers; compiling a few at once saves most of the build.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # The test command compiles the tests' own code (not the libraries they test) with less
  # optimisation: most of a test file's build is spent optimising gtest's and json's templates.
  target_compile_options(${name} PRIVATE ${TAMBERLYN_TEST_COMPILE_OPTIONS})
  if(TARGET tamberlyn_test_pch)
    target_precompile_headers(${name} REUSE_FROM tamberlyn_test_pch)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    TAMBERLYN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TAMBERLYN_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}" ${T_PROPERTIES})
endfunction()

# tamberlyn_fuzz(NAME SOURCE LIBS...): a libFuzzer target.
function(tamberlyn_fuzz name source)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()


# tamberlyn_embed_image(TARGET SOURCE MACRO IMAGE [FROM EXECUTABLE]): SOURCE, one of TARGET's,
# takes IMAGE in with the assembler's .incbin from the path in MACRO; IMAGE is a copy of
# EXECUTABLE's file, rebuilt with it, or empty without FROM. SOURCE is compiled with the image's
# digest as a forced include: a compiler cache hashes what the preprocessor sees, never the
# .incbin file, and would otherwise hand back an object holding the old bytes.
function(tamberlyn_embed_image target source macro image)
  cmake_parse_arguments(E "" "FROM" "" ${ARGN})
  if(E_FROM)
    add_custom_command(OUTPUT ${image} ${image}.digest.h
      COMMAND ${CMAKE_COMMAND} -DFROM=$<TARGET_FILE:${E_FROM}> -DIMAGE=${image}
              -P ${PROJECT_SOURCE_DIR}/cmake/embed_image.cmake
      DEPENDS ${E_FROM} ${PROJECT_SOURCE_DIR}/cmake/embed_image.cmake
      COMMENT "Embedding ${E_FROM}")
  else()
    file(WRITE ${image} "")
    file(WRITE ${image}.digest.h "")
  endif()
  target_sources(${target} PRIVATE ${image})
  # On its own, not in a unity batch: a batch's object would not carry these dependencies.
  set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS "${image};${image}.digest.h"
    COMPILE_OPTIONS "-include;${image}.digest.h" SKIP_UNITY_BUILD_INCLUSION ON)
  target_compile_definitions(${target} PRIVATE ${macro}="${image}")
endfunction()
