# Helpers shared by every directory: one static library per directory, one
# test executable per tests/ folder, benchmarks, fuzz targets and their replays.

set(TREL_WARNINGS -Wall -Wextra)

# mold links a sanitizer test program, which takes in every library whole,
# in about a second; the system linker takes half a minute. lld is the
# second choice. TREL_LINKER=default keeps the system linker.
set(TREL_LINKER "auto" CACHE STRING "Linker: auto (mold, else lld, else the system's), mold, lld or default")
if(TREL_LINKER STREQUAL "auto")
  find_program(TREL_MOLD mold)
  find_program(TREL_LLD ld.lld)
  if(TREL_MOLD)
    set(TREL_LINKER mold)
  elseif(TREL_LLD)
    set(TREL_LINKER lld)
  else()
    set(TREL_LINKER default)
  endif()
endif()
if(NOT TREL_LINKER STREQUAL "default")
  add_link_options(-fuse-ld=${TREL_LINKER})
endif()
if(TREL_WERROR)
  list(APPEND TREL_WARNINGS -Werror)
endif()

if(TREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TREL_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(TREL_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# In the thread-sanitizer and fuzz builds only the selected tests or fuzz
# targets are built; everything else is left out of the default target.
set(TREL_PARTIAL_BUILD OFF)
if(TREL_TSAN OR TREL_FUZZ)
  set(TREL_PARTIAL_BUILD ON)
endif()

set_property(GLOBAL PROPERTY TREL_BENCH_TARGETS "")
set_property(GLOBAL PROPERTY TREL_FUZZ_TARGETS "")

# The test builds make shared libraries: each library is linked once, and a
# test program links in a second instead of copying every library it uses
# (with the sanitizers' data, some hundreds of megabytes) into itself.
# Release, benchmark and fuzz builds link statically.
if(TREL_SANITIZE OR TREL_TSAN)
  set(_trel_shared_default ON)
else()
  set(_trel_shared_default OFF)
endif()
option(TREL_SHARED "Build our libraries as shared libraries" ${_trel_shared_default})
if(TREL_SHARED)
  set(TREL_LIBRARY_KIND SHARED)
  # A program keeps every library it names: they register their classes
  # from static initialisers, whether or not the program calls into them.
  add_link_options(LINKER:--no-as-needed)
else()
  set(TREL_LIBRARY_KIND STATIC)
endif()

# Static libraries are linked whole: classes register themselves from static
# initialisers, which a plain static link would drop.
function(_trel_link target scope)
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "^trel_" AND NOT TREL_SHARED)
      target_link_libraries(${target} ${scope} "$<LINK_LIBRARY:WHOLE_ARCHIVE,${dep}>")
    else()
      target_link_libraries(${target} ${scope} ${dep})
    endif()
  endforeach()
endfunction()

# trel_library(NAME name [SOURCES ...] [DEPS ...])
# Without SOURCES, every *.cpp of the calling directory is compiled.
function(trel_library)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(A_SOURCES)
    add_library(${A_NAME} ${TREL_LIBRARY_KIND} ${A_SOURCES})
    target_compile_options(${A_NAME} PRIVATE ${TREL_WARNINGS})
    target_include_directories(${A_NAME} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
    _trel_link(${A_NAME} PUBLIC ${A_DEPS})
    if(TREL_PARTIAL_BUILD)
      set_target_properties(${A_NAME} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  else()
    add_library(${A_NAME} INTERFACE)
    target_include_directories(${A_NAME} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
    _trel_link(${A_NAME} INTERFACE ${A_DEPS})
  endif()
endfunction()

# trel_program(NAME name SOURCES ... DEPS ...)
function(trel_program)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_compile_options(${A_NAME} PRIVATE ${TREL_WARNINGS})
  _trel_link(${A_NAME} PRIVATE ${A_DEPS})
  if(TREL_PARTIAL_BUILD)
    set_target_properties(${A_NAME} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# Sources per unity batch of a test program.
set(TREL_TEST_UNITY_BATCH 3 CACHE STRING "Sources per unity batch of a test program")

# The precompiled headers of the tests: GoogleTest and the standard headers,
# and for tests of the reflection core and above the reflection headers too.
set_property(GLOBAL PROPERTY trel_test_pch_base_HEADERS
  <gtest/gtest.h> <gmock/gmock.h> <string> <vector> <map> <memory> <functional> <sstream>)
set_property(GLOBAL PROPERTY trel_test_pch_rfx_HEADERS
  <gtest/gtest.h> <gmock/gmock.h> <string> <vector> <map> <memory> <functional> <sstream>
  ${PROJECT_SOURCE_DIR}/include/trel/rfx.h)

# Makes the object library that holds one set of precompiled headers, once.
function(_trel_test_pch name)
  if(TARGET ${name})
    return()
  endif()
  set(src ${PROJECT_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// Holds the precompiled headers that the tests share.\n")
  endif()
  add_library(${name} OBJECT ${src})
  target_compile_options(${name} PRIVATE ${TREL_WARNINGS})
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock)
  if(name STREQUAL "trel_test_pch_rfx")
    target_link_libraries(${name} PRIVATE trel_rfx)
  endif()
  get_property(headers GLOBAL PROPERTY ${name}_HEADERS)
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

# trel_test(NAME name [SOURCES ...] DEPS ... [OWN_MAIN] [TSAN] [OPTIMIZE] [TIMEOUT s] [LABELS ...])
# Without SOURCES, every *.cpp of tests/ in the calling directory is compiled.
# OWN_MAIN: the sources bring their own main (for example to run trel::init).
# TSAN: the test is also built and run by the thread-sanitizer build.
# OPTIMIZE: compiled with -O1 even in the test build, for tests whose work is
# heavy enough that unoptimised sanitized code would make the suite slow.
function(trel_test)
  cmake_parse_arguments(A "OWN_MAIN;TSAN;OPTIMIZE" "NAME;TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(TREL_FUZZ OR TREL_BENCH OR (TREL_TSAN AND NOT A_TSAN))
    return()
  endif()
  # SOURCES given but empty means "nothing yet", not "glob tests/".
  if(NOT A_SOURCES AND NOT "SOURCES" IN_LIST A_KEYWORDS_MISSING_VALUES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  endif()
  if(NOT A_SOURCES)
    return()
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_compile_options(${A_NAME} PRIVATE ${TREL_WARNINGS})
  # Small unity batches: a batch of heavy test sources compiled as one
  # translation unit under the sanitizers takes minutes and holds up the
  # build on many cores; a few sources per batch keep each below a minute.
  # Optimised tests instantiate their templates at -O1, which costs several
  # times as much: a source per translation unit.
  if(A_OPTIMIZE)
    set_target_properties(${A_NAME} PROPERTIES UNITY_BUILD_BATCH_SIZE 1)
  else()
    set_target_properties(${A_NAME} PROPERTIES UNITY_BUILD_BATCH_SIZE ${TREL_TEST_UNITY_BATCH})
  endif()
  # Every test source parses GoogleTest, and most the reflection headers:
  # they are precompiled once and shared by the tests built with the same
  # flags (OPTIMIZE ones precompile their own).
  set(pch trel_test_pch_base)
  foreach(dep IN LISTS A_DEPS)
    if(dep MATCHES "^trel_" AND NOT dep MATCHES "^trel_(platform|testing)$")
      set(pch trel_test_pch_rfx)
    endif()
  endforeach()
  if(A_OPTIMIZE)
    target_compile_options(${A_NAME} PRIVATE -O1)
    get_property(headers GLOBAL PROPERTY ${pch}_HEADERS)
    target_precompile_headers(${A_NAME} PRIVATE ${headers})
  else()
    _trel_test_pch(${pch})
    target_precompile_headers(${A_NAME} REUSE_FROM ${pch})
  endif()
  _trel_link(${A_NAME} PRIVATE ${A_DEPS} trel_testing)
  if(A_OWN_MAIN)
    target_link_libraries(${A_NAME} PRIVATE GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${A_NAME} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  add_test(NAME ${A_NAME} COMMAND ${A_NAME})
  set(labels ${A_LABELS})
  if(A_TSAN)
    list(APPEND labels tsan)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  set_tests_properties(${A_NAME} PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${labels}")
endfunction()

# trel_bench(NAME name SOURCES ... DEPS ... [INIT_MAIN]): a Google Benchmark program run by
# `make bench`; INIT_MAIN gives it a main that calls trel::init() first.
function(trel_bench)
  cmake_parse_arguments(A "INIT_MAIN" "NAME" "SOURCES;DEPS" ${ARGN})
  if(NOT TREL_BENCH)
    return()
  endif()
  if(A_INIT_MAIN)
    # A main that registers the program's classes (trel::init) first.
    list(APPEND A_SOURCES ${PROJECT_SOURCE_DIR}/testing/bench_main.cpp)
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_compile_options(${A_NAME} PRIVATE ${TREL_WARNINGS})
  _trel_link(${A_NAME} PRIVATE ${A_DEPS})
  target_link_libraries(${A_NAME} PRIVATE benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY TREL_BENCH_TARGETS ${A_NAME})
endfunction()

# trel_fuzz(NAME name SOURCE file DEPS ...)
# The fuzz build makes a libFuzzer program; every other build (but the
# thread-sanitizer one) makes a replay test that runs the kept inputs of
# <dir>/fuzz/corpus/<name>/ through the same entry point.
function(trel_fuzz)
  cmake_parse_arguments(A "" "NAME;SOURCE" "DEPS" ${ARGN})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${A_NAME})
  if(TREL_FUZZ)
    add_executable(fuzz_${A_NAME} ${A_SOURCE})
    target_compile_options(fuzz_${A_NAME} PRIVATE ${TREL_WARNINGS})
    _trel_link(fuzz_${A_NAME} PRIVATE ${A_DEPS})
    target_link_options(fuzz_${A_NAME} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY TREL_FUZZ_TARGETS "fuzz_${A_NAME}=${corpus}")
  elseif(NOT TREL_TSAN)
    add_executable(replay_${A_NAME} ${A_SOURCE} ${PROJECT_SOURCE_DIR}/testing/fuzz_replay_main.cpp)
    target_compile_options(replay_${A_NAME} PRIVATE ${TREL_WARNINGS})
    _trel_link(replay_${A_NAME} PRIVATE ${A_DEPS})
    add_test(NAME replay_${A_NAME} COMMAND replay_${A_NAME} ${corpus})
    set_tests_properties(replay_${A_NAME} PROPERTIES TIMEOUT 300 LABELS fuzz-replay)
  endif()
endfunction()

# Writes the lists of benchmark and fuzz programs for the Makefile's runners.
function(trel_finish)
  get_property(benches GLOBAL PROPERTY TREL_BENCH_TARGETS)
  get_property(fuzzers GLOBAL PROPERTY TREL_FUZZ_TARGETS)
  set(bench_list "")
  foreach(b IN LISTS benches)
    string(APPEND bench_list "${b}\n")
  endforeach()
  set(fuzz_list "")
  foreach(f IN LISTS fuzzers)
    string(APPEND fuzz_list "${f}\n")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/benchmarks.txt "${bench_list}")
  file(WRITE ${PROJECT_BINARY_DIR}/fuzzers.txt "${fuzz_list}")
endfunction()
