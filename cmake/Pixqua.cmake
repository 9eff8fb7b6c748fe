# Shared build helpers: warnings, layer and subsystem libraries, test binaries.
include_guard(GLOBAL)

# Unity builds: each target compiles its sources in batches of a few files, which roughly halves the
# processor time of a fresh build (the headers of Qt, the standard library and GoogleTest are parsed
# once per batch instead of once per file). A file that cannot share a batch sets
# SKIP_UNITY_BUILD_INCLUSION.
option(PIXQUA_UNITY_BUILD "Compile each target's sources in batches" ON)
set(PIXQUA_UNITY_BATCH 8 CACHE STRING "Source files per unity batch")

function(pixqua_unity target)
  if(NOT PIXQUA_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                                             UNITY_BUILD_BATCH_SIZE ${PIXQUA_UNITY_BATCH})
  # A batch's first file is the "main" file GCC judges anonymous-namespace members against.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# Test code (the test binaries and their support libraries) compiles with -O1 in the optimised builds:
# the code under test keeps the build's own level, and -O1 takes about a third less compiler time than
# -O2 on the tests' sources (-O0 takes more: nothing is inlined). Debug builds keep their -O0.
set(PIXQUA_TEST_OPTIMIZATION -O1 CACHE STRING "Optimisation of the test code in the optimised builds")

function(pixqua_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # No Qt signals or slots are declared anywhere; the keywords would clash with ordinary names.
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
  pixqua_unity(${target})
endfunction()

# pixqua_test_code(<target>): a target of test code (see PIXQUA_TEST_OPTIMIZATION).
function(pixqua_test_code target)
  target_compile_options(${target} PRIVATE
    $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${PIXQUA_TEST_OPTIMIZATION}>)
endfunction()

# pixqua_layer(<target> <folder> [DEPS ...]): a static library of every .cpp (and .c) below <folder>.
function(pixqua_layer target folder)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.c)
  if(NOT sources)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  pixqua_warnings(${target})
endfunction()

# pixqua_subsystem(<name> CORE_DEPS ... UI_DEPS ...): <name>/core -> pixqua_core_<name>,
# <name>/ui -> pixqua_ui_<name>; both join pixqua_core / pixqua_ui.
function(pixqua_subsystem name)
  cmake_parse_arguments(ARG "" "" "CORE_DEPS;UI_DEPS" ${ARGN})
  pixqua_layer(pixqua_core_${name} ${CMAKE_CURRENT_SOURCE_DIR}/core DEPS ${ARG_CORE_DEPS})
  target_link_libraries(pixqua_core INTERFACE pixqua_core_${name})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/ui)
    pixqua_layer(pixqua_ui_${name} ${CMAKE_CURRENT_SOURCE_DIR}/ui DEPS pixqua_core_${name} ${ARG_UI_DEPS})
    target_link_libraries(pixqua_ui INTERFACE pixqua_ui_${name})
  endif()
endfunction()

# pixqua_test(<name> <folder> LIBS ...): one GoogleTest binary of the .cpp files in <folder> (not below),
# registered with ctest; tests run headless (offscreen Qt, surfaceless EGL).
function(pixqua_test name folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main pixqua_testsupport)
  pixqua_warnings(${name})
  pixqua_test_code(${name})
  # Tests read the bundle the build assembles (resources/ plus the computed content).
  add_dependencies(${name} pixqua_bundle)
  # ctest hands a discovered test only the first variable of a list-valued ENVIRONMENT (the discovery
  # script writes each entry as a property of its own), so the test environment is also set by
  # support/TestEnvironment.cpp, compiled into every test binary.
  target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/TestEnvironment.cpp)
  target_compile_definitions(${name} PRIVATE
    PIXQUA_TEST_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures" PIXQUA_TEST_BUNDLE_DIR="${PIXQUA_BUNDLE_BUILD_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 120
    PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;EGL_PLATFORM=surfaceless;PIXQUA_TEST_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures;PIXQUA_BUNDLE_DIR=${PIXQUA_BUNDLE_BUILD_DIR}"
      TIMEOUT 600)
endfunction()

# pixqua_optional_targets(<out> targets...): those of the named targets that exist (layers join the
# build as their folders get code).
function(pixqua_optional_targets out)
  set(found)
  foreach(target ${ARGN})
    if(TARGET ${target})
      list(APPEND found ${target})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# pixqua_collect_targets(<out> <folder>): the targets defined in <folder> and every folder below it.
function(pixqua_collect_targets out folder)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(subfolder ${subfolders})
    pixqua_collect_targets(below ${subfolder})
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# pixqua_write_target_graph(<file>): one line per target ("target<TAB>name<TAB>type"), per source
# ("source<TAB>target<TAB>absolute path") and per library a target links ("link<TAB>target<TAB>library",
# private and interface alike), for the test that checks the layering (tests/architecture).
function(pixqua_write_target_graph file)
  pixqua_collect_targets(targets ${PROJECT_SOURCE_DIR})
  set(text "")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    string(APPEND text "target\t${target}\t${type}\n")
    get_target_property(folder ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    if(sources)
      foreach(source ${sources})
        if(NOT source MATCHES "\\$<")
          cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder} NORMALIZE)
          string(APPEND text "source\t${target}\t${source}\n")
        endif()
      endforeach()
    endif()
    set(libraries)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(linked ${target} LINK_LIBRARIES)
      if(linked)
        list(APPEND libraries ${linked})
      endif()
    endif()
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND libraries ${interface})
    endif()
    # Private libraries of a static library appear again as $<LINK_ONLY:...>; links made from another
    # folder carry ::@ markers.
    set(names)
    foreach(library ${libraries})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" library "${library}")
      if(NOT library MATCHES "\\$<" AND NOT library MATCHES "^::@")
        list(APPEND names ${library})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES names)
    foreach(library ${names})
      string(APPEND text "link\t${target}\t${library}\n")
    endforeach()
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()
