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
# The sanitizer build compiles the libraries and programs with -Og: the
# suite spends most of its time in them, and runs a quarter faster than at
# -O0 for the same compile time. The test programs' own code (the cases,
# GoogleTest, the fuzz replays) stays at -O0, which compiles a tenth faster,
# and is built without the alignment and null checks: unoptimised, they
# instrument every access and take a third of each test unit's compile time.
# ASan still stops a null access, and the units of the libraries and
# programs under test keep every check.
set(TREL_TEST_SANITIZE_OPTIONS "")
if(TREL_SANITIZE)
  set(TREL_TEST_SANITIZE_OPTIONS -O0 -fno-sanitize=alignment,null)
endif()
# Every program of the sanitizer build leaves the undefined-behaviour
# sanitizer's records out of the globals the address sanitizer guards
# (testing/sanitizer_globals.cpp says why).
if(TREL_SANITIZE)
  add_library(trel_sanitizer_globals OBJECT ${PROJECT_SOURCE_DIR}/testing/sanitizer_globals.cpp)
  target_compile_options(trel_sanitizer_globals PRIVATE ${TREL_WARNINGS})
  target_link_libraries(trel_sanitizer_globals PUBLIC ${CMAKE_DL_LIBS})
endif()
function(_trel_sanitizer_support target)
  if(TREL_SANITIZE)
    target_link_libraries(${target} PRIVATE trel_sanitizer_globals)
  endif()
endfunction()
if(TREL_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
# Undefined behaviour stops a fuzz run as a crash does: a run that only
# reports it goes on, and keeps no input that shows it.
if(TREL_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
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
  # The test builds compile a library as one unit: its sources share most of
  # their templates, and one unit makes them once (half the compile time of
  # batches of 16, which the release build keeps for its optimiser).
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 0)
  # The static libraries of a shared build (the twins below) only point at
  # their objects.
  set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
  # A program keeps every library it names: they register their classes
  # from static initialisers, whether or not the program calls into them.
  add_link_options(LINKER:--no-as-needed)
else()
  set(TREL_LIBRARY_KIND STATIC)
endif()

# The name a library of ours has in the installed package: trel::odb for the
# client library, trel::<name> without the prefix for the others.
function(_trel_export_name lib out)
  string(REGEX REPLACE "^trel_" "" name ${lib})
  if(lib STREQUAL "trel_client")
    set(name odb)
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# Static libraries are linked whole: classes register themselves from static
# initialisers, which a plain static link would drop. CMake exports the
# library inside $<LINK_LIBRARY:...> as written, as a bare -l<name> with no
# directory; the installed package names the target that links it whole
# instead (trel_install).
function(_trel_link target scope)
  foreach(dep IN LISTS ARGN)
    set(kind "")
    if(TARGET ${dep})
      get_target_property(kind ${dep} TYPE)
    endif()
    if(dep MATCHES "^trel_" AND NOT TREL_SHARED AND NOT kind STREQUAL "INTERFACE_LIBRARY")
      _trel_export_name(${dep} name)
      target_link_libraries(${target} ${scope} "$<BUILD_INTERFACE:$<LINK_LIBRARY:WHOLE_ARCHIVE,${dep}>>"
        "$<INSTALL_INTERFACE:trel::${name}>")
    else()
      target_link_libraries(${target} ${scope} ${dep})
    endif()
  endforeach()
endfunction()

# The programs that tests start again and again (trel, treld and their
# helpers) link a static twin of each library even in a shared build: a
# sanitized program on shared libraries spends most of half a second
# relocating their data before main, a statically linked one (not
# position-independent) none. The twins are thin archives of the objects the
# shared libraries are made of, so nothing is compiled twice.
function(_trel_link_static target scope)
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "^trel_" AND NOT dep STREQUAL "trel_testing")
      target_link_libraries(${target} ${scope} "$<LINK_LIBRARY:WHOLE_ARCHIVE,${dep}_static>")
    else()
      target_link_libraries(${target} ${scope} ${dep})
    endif()
  endforeach()
endfunction()

# Links a program to its libraries: shared builds take the static twins.
function(_trel_link_program target)
  if(TREL_SHARED)
    _trel_link_static(${target} PRIVATE ${ARGN})
    target_link_options(${target} PRIVATE -no-pie)
  else()
    _trel_link(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# Headers are included by their path from the top ("client/odb.h") and
# applications include "trel/rfx.h": installed, both hold under include/trel
# and include.
set(_trel_include_dirs $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}> $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:include/trel> $<INSTALL_INTERFACE:include>)

# trel_library(NAME name [SOURCES ...] [DEPS ...] [NO_UNITY])
# Without SOURCES, every *.cpp of the calling directory is compiled;
# NO_UNITY compiles each source as a unit of its own.
function(trel_library)
  cmake_parse_arguments(A "NO_UNITY" "NAME" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(A_SOURCES AND TREL_SHARED)
    # The objects once; the shared library and its static twin from them.
    add_library(${A_NAME}_objects OBJECT ${A_SOURCES})
    set_target_properties(${A_NAME}_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_options(${A_NAME}_objects PRIVATE ${TREL_WARNINGS})
    target_include_directories(${A_NAME}_objects PUBLIC ${_trel_include_dirs})
    _trel_link(${A_NAME}_objects PUBLIC ${A_DEPS})
    add_library(${A_NAME} SHARED $<TARGET_OBJECTS:${A_NAME}_objects>)
    target_include_directories(${A_NAME} PUBLIC ${_trel_include_dirs})
    _trel_link(${A_NAME} PUBLIC ${A_DEPS})
    add_library(${A_NAME}_static STATIC $<TARGET_OBJECTS:${A_NAME}_objects>)
    target_include_directories(${A_NAME}_static PUBLIC ${_trel_include_dirs})
    _trel_link_static(${A_NAME}_static PUBLIC ${A_DEPS})
    set_target_properties(${A_NAME}_static PROPERTIES EXCLUDE_FROM_ALL ON)
    if(TREL_PARTIAL_BUILD)
      set_target_properties(${A_NAME}_objects ${A_NAME} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
    if(A_NO_UNITY)
      set_target_properties(${A_NAME}_objects PROPERTIES UNITY_BUILD OFF)
    endif()
  elseif(A_SOURCES)
    add_library(${A_NAME} ${TREL_LIBRARY_KIND} ${A_SOURCES})
    target_compile_options(${A_NAME} PRIVATE ${TREL_WARNINGS})
    target_include_directories(${A_NAME} PUBLIC ${_trel_include_dirs})
    _trel_link(${A_NAME} PUBLIC ${A_DEPS})
    if(TREL_PARTIAL_BUILD)
      set_target_properties(${A_NAME} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
    if(A_NO_UNITY)
      set_target_properties(${A_NAME} PROPERTIES UNITY_BUILD OFF)
    endif()
  else()
    add_library(${A_NAME} INTERFACE)
    target_include_directories(${A_NAME} INTERFACE ${_trel_include_dirs})
    _trel_link(${A_NAME} INTERFACE ${A_DEPS})
    if(TREL_SHARED)
      add_library(${A_NAME}_static INTERFACE)
      target_include_directories(${A_NAME}_static INTERFACE ${_trel_include_dirs})
      _trel_link_static(${A_NAME}_static INTERFACE ${A_DEPS})
    endif()
  endif()
endfunction()

# trel_library_sources(name sources...): more sources for a library made by
# trel_library (in a shared build they go to the objects both are made of).
function(trel_library_sources name)
  if(TARGET ${name}_objects)
    target_sources(${name}_objects PRIVATE ${ARGN})
  else()
    target_sources(${name} PRIVATE ${ARGN})
  endif()
endfunction()

# trel_runs(target program...): the programs that target starts while it
# runs are built before it is linked. Only its link waits for them, not the
# compiling of its sources, as a target dependency would make it: the test
# programs that start treld or trel would otherwise compile only once the
# whole server is built, at the end of a build with most cores idle.
function(trel_runs target)
  foreach(program IN LISTS ARGN)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${program}>)
  endforeach()
endfunction()

# trel_program(NAME name SOURCES ... DEPS ...)
function(trel_program)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_compile_options(${A_NAME} PRIVATE ${TREL_WARNINGS})
  _trel_link_program(${A_NAME} ${A_DEPS})
  _trel_sanitizer_support(${A_NAME})
  if(TREL_PARTIAL_BUILD)
    set_target_properties(${A_NAME} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# Sources per unity batch of a test program; 0 puts them all in one unit.
set(TREL_TEST_UNITY_BATCH 0 CACHE STRING "Sources per unity batch of a test program (0: all in one)")

# The precompiled headers of the tests: GoogleTest and the standard headers,
# and for tests of the reflection core and above the reflection headers too.
set_property(GLOBAL PROPERTY trel_test_pch_base_HEADERS
  <gtest/gtest.h> <gmock/gmock.h> <string> <vector> <map> <memory> <functional> <sstream>)
set_property(GLOBAL PROPERTY trel_test_pch_rfx_HEADERS
  <gtest/gtest.h> <gmock/gmock.h> <string> <vector> <map> <memory> <functional> <sstream>
  ${PROJECT_SOURCE_DIR}/include/trel/rfx.h)

# Makes the object library that holds one set of precompiled headers, once;
# the optimised tests share a set made with their flags (name_O1).
function(_trel_test_pch name optimize)
  set(target ${name})
  if(optimize)
    set(target ${name}_O1)
  endif()
  if(TARGET ${target})
    return()
  endif()
  set(src ${PROJECT_BINARY_DIR}/${target}.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// Holds the precompiled headers that the tests share.\n")
  endif()
  add_library(${target} OBJECT ${src})
  target_compile_options(${target} PRIVATE ${TREL_WARNINGS} ${TREL_TEST_SANITIZE_OPTIONS})
  if(optimize)
    target_compile_options(${target} PRIVATE -O1)
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  # Never from the compiler cache: a precompiled header holds the absolute
  # paths of the headers it read, and one made in another checkout would
  # bring that checkout's headers into this one.
  set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${TREL_UNCACHED_LAUNCHER}")
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock)
  if(name STREQUAL "trel_test_pch_rfx")
    target_link_libraries(${target} PRIVATE trel_rfx)
  endif()
  get_property(headers GLOBAL PROPERTY ${name}_HEADERS)
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# trel_test(NAME name [PROGRAM program] [SOURCES ...] DEPS ... [OWN_MAIN] [TSAN] [OPTIMIZE] [LONG]
#           [TIMEOUT s] [LABELS ...])
# Without SOURCES, every *.cpp of tests/ in the calling directory is compiled.
# PROGRAM: the sources go into the test program of that name, which several
# entries share: its sources compile as one unit, so what they share is made
# once, and each entry runs the tests of its own sources (TREL_TEST_SOURCES,
# testing/select_tests.h). Without it the program is named after the entry.
# The entries of one program agree in OWN_MAIN and OPTIMIZE and in the
# libraries their headers come from (see the precompiled headers below).
# OWN_MAIN: the sources bring their own main (for example to run trel::init);
# it calls trel::testkit::select_tests_by_source() before RUN_ALL_TESTS.
# TSAN: the test is also built and run by the thread-sanitizer build.
# OPTIMIZE: compiled with -O1 even in the test build, for tests whose work is
# heavy enough that unoptimised sanitized code would make the suite slow.
# LONG: among the longest-running tests; ctest starts those first, so that
# none is left running alone at the end of a parallel run.
function(trel_test)
  cmake_parse_arguments(A "OWN_MAIN;TSAN;OPTIMIZE;LONG" "NAME;PROGRAM;TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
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
  list(TRANSFORM A_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
  set(own_sources ${A_SOURCES})
  set(program ${A_NAME})
  if(A_PROGRAM)
    set(program ${A_PROGRAM})
  endif()
  # Every test source parses GoogleTest, and most the reflection headers:
  # they are precompiled once and shared by the tests built with the same
  # flags.
  set(pch trel_test_pch_base)
  foreach(dep IN LISTS A_DEPS)
    # The libraries that stand on the platform layer alone.
    if(dep MATCHES "^trel_" AND NOT dep MATCHES "^trel_(platform|testing|shell_terminal)$")
      set(pch trel_test_pch_rfx)
    endif()
  endforeach()
  set(kind "OWN_MAIN=${A_OWN_MAIN} OPTIMIZE=${A_OPTIMIZE} headers=${pch}")
  if(TARGET ${program})
    get_target_property(program_kind ${program} TREL_TEST_KIND)
    if(NOT program_kind STREQUAL kind)
      message(FATAL_ERROR "test ${A_NAME} (${kind}) cannot share the program ${program} (${program_kind})")
    endif()
    get_target_property(known ${program} SOURCES)
    list(REMOVE_ITEM A_SOURCES ${known})
    target_sources(${program} PRIVATE ${A_SOURCES})
    _trel_link(${program} PRIVATE ${A_DEPS})
  else()
    _trel_test_program(${program} "${kind}" "${pch}" "${A_SOURCES}" "${A_DEPS}" "${A_OWN_MAIN}" "${A_OPTIMIZE}")
  endif()
  # Cases run in a shuffled order, so that none leans on what another left
  # behind; the program prints the seed, and GTEST_RANDOM_SEED=<seed> gives
  # the same order again (`make test` sets one per run).
  add_test(NAME ${A_NAME} COMMAND ${program} --gtest_shuffle)
  if(A_PROGRAM)
    set(selected "")
    foreach(source IN LISTS own_sources)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${source})
      list(APPEND selected ${rel})
    endforeach()
    list(JOIN selected "," selected)
    set_tests_properties(${A_NAME} PROPERTIES ENVIRONMENT "TREL_TEST_SOURCES=${selected}")
  endif()
  set(labels ${A_LABELS})
  if(A_TSAN)
    list(APPEND labels tsan)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  set_tests_properties(${A_NAME} PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${labels}")
  if(A_LONG)
    set_tests_properties(${A_NAME} PROPERTIES COST ${TREL_LONG_TEST_COST})
  endif()
endfunction()

# Makes a test program for trel_test.
function(_trel_test_program program kind pch sources deps own_main optimize)
  add_executable(${program} ${sources})
  _trel_sanitizer_support(${program})
  set_target_properties(${program} PROPERTIES TREL_TEST_KIND "${kind}")
  target_compile_options(${program} PRIVATE ${TREL_WARNINGS} ${TREL_TEST_SANITIZE_OPTIONS})
  # A program's sources compile as one unit, so what they share is made
  # once. Optimised tests instantiate their templates at -O1, which costs
  # several times as much: a source per unit, so that they build in parallel.
  if(optimize)
    set_target_properties(${program} PROPERTIES UNITY_BUILD_BATCH_SIZE 1)
    target_compile_options(${program} PRIVATE -O1)
  else()
    set_target_properties(${program} PROPERTIES UNITY_BUILD_BATCH_SIZE ${TREL_TEST_UNITY_BATCH})
  endif()
  _trel_test_pch(${pch} "${optimize}")
  if(optimize)
    target_precompile_headers(${program} REUSE_FROM ${pch}_O1)
  else()
    target_precompile_headers(${program} REUSE_FROM ${pch})
  endif()
  _trel_link(${program} PRIVATE ${deps} trel_testing)
  target_link_libraries(${program} PRIVATE GTest::gtest GTest::gmock)
  if(own_main)
    _trel_link(${program} PRIVATE trel_test_select)
  else()
    _trel_link(${program} PRIVATE trel_test_main)
  endif()
endfunction()

# What ctest takes a LONG test to cost before it has timed one: more than any
# other test, so that the long ones start first.
set(TREL_LONG_TEST_COST 1000)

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
# The fuzz build makes a libFuzzer program, fuzz_<name>; every other build
# (but the thread-sanitizer one) makes a ctest entry replay_<name> that runs
# the kept inputs of <dir>/fuzz/corpus/<name>/ through the same entry point.
# The fuzz targets of one folder share one replay program, replay_<folder>
# (the folder's path with '_' for '/'), made once the folder is read: a
# generated unit includes each fuzz source with its LLVMFuzzerTestOneInput
# renamed and holds the table from target name to entry point. Compiled
# apart, each target took its own unit, main and link, parsing the same
# headers again. As a folder's fuzz sources share one unit, they must not
# clash: give a file's helpers a namespace of its own, named after it.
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
    get_filename_component(source ${A_SOURCE} ABSOLUTE)
    get_directory_property(known TREL_FUZZ_REPLAY_TARGETS)
    if(NOT known)
      cmake_language(DEFER CALL _trel_fuzz_replay_program)
    endif()
    set_property(DIRECTORY APPEND PROPERTY TREL_FUZZ_REPLAY_TARGETS ${A_NAME})
    set_property(DIRECTORY APPEND PROPERTY TREL_FUZZ_REPLAY_SOURCES ${source})
    set_property(DIRECTORY APPEND PROPERTY TREL_FUZZ_REPLAY_DEPS ${A_DEPS})
    _trel_fuzz_replay_name(program)
    add_test(NAME replay_${A_NAME} COMMAND ${program} ${A_NAME} ${corpus})
    set_tests_properties(replay_${A_NAME} PROPERTIES TIMEOUT 300 LABELS fuzz-replay)
  endif()
endfunction()

# The replay program of the calling folder.
function(_trel_fuzz_replay_name out)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" folder "${folder}")
  set(${out} replay_${folder} PARENT_SCOPE)
endfunction()

# Makes the replay program of the calling folder from the fuzz targets that
# trel_fuzz recorded there (called when the folder has been read).
function(_trel_fuzz_replay_program)
  _trel_fuzz_replay_name(program)
  get_directory_property(targets TREL_FUZZ_REPLAY_TARGETS)
  get_directory_property(sources TREL_FUZZ_REPLAY_SOURCES)
  get_directory_property(deps TREL_FUZZ_REPLAY_DEPS)
  list(REMOVE_DUPLICATES deps)
  set(unit "// Generated by trel_fuzz: the fuzz targets of ${program}, each entry point\n")
  string(APPEND unit "// under a name of its own, and the table of them.\n#include \"testing/fuzz_replay.h\"\n")
  set(table "")
  foreach(target source IN ZIP_LISTS targets sources)
    string(APPEND unit "\n#define LLVMFuzzerTestOneInput trel_fuzz_entry_${target}\n"
      "#include \"${source}\"\n#undef LLVMFuzzerTestOneInput\n")
    string(APPEND table "        {\"${target}\", &trel_fuzz_entry_${target}},\n")
  endforeach()
  string(APPEND unit "\nstd::span<const trel::testkit::FuzzTarget> trel::testkit::fuzz_targets()\n{\n"
    "    static const FuzzTarget targets[] = {\n${table}    };\n    return targets;\n}\n")
  set(unit_file ${CMAKE_CURRENT_BINARY_DIR}/${program}.cpp)
  # Written only when it changes, so that a new configure rebuilds nothing.
  file(GENERATE OUTPUT ${unit_file} CONTENT "${unit}")
  add_executable(${program} ${unit_file})
  set_target_properties(${program} PROPERTIES UNITY_BUILD OFF)
  target_compile_options(${program} PRIVATE ${TREL_WARNINGS} ${TREL_TEST_SANITIZE_OPTIONS})
  _trel_link(${program} PRIVATE ${deps})
  target_link_libraries(${program} PRIVATE trel_fuzz_replay_main)
  _trel_sanitizer_support(${program})
  # The tests' precompiled headers: the fuzz sources parse the same standard
  # headers, and those above the reflection core its headers too (whose
  # inline code needs trel_rfx: treelens stands on the platform layer alone).
  set(pch trel_test_pch_base)
  foreach(dep IN LISTS deps)
    if(dep MATCHES "^trel_" AND NOT dep MATCHES "^trel_(platform|testing|shell_terminal|treelens)$")
      set(pch trel_test_pch_rfx)
    endif()
  endforeach()
  _trel_test_pch(${pch} "")
  target_precompile_headers(${program} REUSE_FROM ${pch})
  # The headers were compiled with GoogleTest's options and definitions; the
  # program takes them without linking GoogleTest.
  target_compile_options(${program} PRIVATE $<TARGET_PROPERTY:GTest::gtest,INTERFACE_COMPILE_OPTIONS>)
  target_compile_definitions(${program} PRIVATE $<TARGET_PROPERTY:GTest::gtest,INTERFACE_COMPILE_DEFINITIONS>)
endfunction()

# trel_install(LIBRARIES ... PROGRAMS ... [PROGRAM_LIBRARIES ...]):
# `cmake --install` puts the libraries with the headers of their directories
# under include/trel, the programs, and the CMake package that applications
# find with find_package(trel) and link as trel::odb (the client library; the
# others keep their names without the prefix: trel::rfx, trel::srl, ...).
# A shared build also installs the libraries only the programs use, and the
# programs find them beside their own.
# Two components: "library" (what an application builds on) and "programs";
# `cmake --install <build> --component library` needs only the libraries built.
function(trel_install)
  cmake_parse_arguments(A "" "" "LIBRARIES;PROGRAMS;PROGRAM_LIBRARIES" ${ARGN})
  include(GNUInstallDirs)
  set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME library)
  if(TREL_SHARED)
    set_target_properties(${A_PROGRAMS} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    set_target_properties(${A_LIBRARIES} ${A_PROGRAM_LIBRARIES} PROPERTIES INSTALL_RPATH "$ORIGIN")
    foreach(lib IN LISTS A_PROGRAM_LIBRARIES)
      get_target_property(type ${lib} TYPE)
      if(type STREQUAL "SHARED_LIBRARY")
        install(TARGETS ${lib} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT programs)
      endif()
    endforeach()
  endif()
  set(exported ${A_LIBRARIES})
  foreach(lib IN LISTS A_LIBRARIES)
    _trel_export_name(${lib} name)
    if(TREL_SHARED)
      set_target_properties(${lib} PROPERTIES EXPORT_NAME ${name})
    else()
      # A static library is installed as trel::<name>_archive; trel::<name>
      # links it whole, so that its classes register themselves in the
      # application too.
      set_target_properties(${lib} PROPERTIES EXPORT_NAME ${name}_archive)
      add_library(${lib}_package INTERFACE)
      set_target_properties(${lib}_package PROPERTIES EXPORT_NAME ${name})
      target_link_libraries(${lib}_package INTERFACE "$<BUILD_INTERFACE:$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>>"
        "$<INSTALL_INTERFACE:$<LINK_LIBRARY:WHOLE_ARCHIVE,trel::${name}_archive>>")
      list(APPEND exported ${lib}_package)
    endif()
    get_target_property(dir ${lib} SOURCE_DIR)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
    install(DIRECTORY ${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/trel/${rel}
      FILES_MATCHING PATTERN "*.h"
      PATTERN "tests" EXCLUDE PATTERN "bench" EXCLUDE PATTERN "fuzz" EXCLUDE)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/include/trel/rfx.h ${PROJECT_SOURCE_DIR}/include/trel/odb.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/trel)
  install(TARGETS ${exported} EXPORT trelTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(TARGETS ${A_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  set(pkg ${CMAKE_INSTALL_LIBDIR}/cmake/trel)
  install(EXPORT trelTargets NAMESPACE trel:: DESTINATION ${pkg})
  include(CMakePackageConfigHelpers)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/trelConfig.cmake.in
    ${PROJECT_BINARY_DIR}/trelConfig.cmake INSTALL_DESTINATION ${pkg})
  install(FILES ${PROJECT_BINARY_DIR}/trelConfig.cmake DESTINATION ${pkg})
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
