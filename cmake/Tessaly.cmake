# Helpers every component uses, so a component's CMakeLists is a line or two.
#
# tessaly_component(NAME [ROOT dir] [DEPS libs...] [TEST_DEPS libs...] [THREADED])
#   Library from src/**/*.cpp (header-only when there are none), public headers in include/,
#   and, when tests/*_test.cpp exist, a GoogleTest executable NAME_tests registered with CTest.
#   The three folders sit in ROOT (relative to the calling CMakeLists; default its own folder),
#   so one component directory can hold several targets, each in a sub-folder of its own.
#   Tests carry the component's name as their CTest label. THREADED adds the component to the
#   ones `make sanitize` also runs under ThreadSanitizer (see tessaly_write_thread_labels).
#
# tessaly_bench(NAME DEPS libs...)
#   A Google Benchmark program from bench/NAME.cpp (skipped until that file exists), built into
#   <build>/bench/ for `make bench`.
#
# tessaly_vst3_bundle(NAME [TARGET target] [OUTPUT_DIRECTORY dir] SOURCES files... [DEPS libs...])
#   A VST3 module <OUTPUT_DIRECTORY>/NAME.vst3/Contents/x86_64-linux/NAME.so, built by the target
#   TARGET (default NAME); OUTPUT_DIRECTORY defaults to the current build dir. Everything is
#   hidden but the three VST3 exports (GetPluginFactory, ModuleEntry, ModuleExit): without the
#   export map, libstdc++ templates leak out of Debug and sanitizer builds. -z defs makes an
#   unresolved symbol a link error instead of a load failure in the host.

function(tessaly_component name)
  cmake_parse_arguments(C "THREADED" "ROOT" "DEPS;TEST_DEPS" ${ARGN})
  set(root ${CMAKE_CURRENT_SOURCE_DIR})
  if(C_ROOT)
    set(root ${CMAKE_CURRENT_SOURCE_DIR}/${C_ROOT})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${root}/src/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${root}/include PRIVATE ${root}/src)
    target_link_libraries(${name} PUBLIC ${C_DEPS})
  else()
    add_library(${name} INTERFACE)
    if(EXISTS ${root}/include)
      target_include_directories(${name} INTERFACE ${root}/include)
    endif()
    target_link_libraries(${name} INTERFACE ${C_DEPS})
  endif()

  file(GLOB tests CONFIGURE_DEPENDS ${root}/tests/*_test.cpp)
  if(tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${C_TEST_DEPS} GTest::gtest_main GTest::gmock)
    target_include_directories(${name}_tests PRIVATE ${root}/tests)
    target_compile_definitions(${name}_tests PRIVATE
      TESSALY_TEST_DATA_DIR="${root}/tests/data"
      TESSALY_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      TESSALY_BINARY_DIR="${PROJECT_BINARY_DIR}"
      TESSALY_GM_SOUNDFONT="${TESSALY_GM_SOUNDFONT}")
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 120 PROPERTIES LABELS ${name})
    if(C_THREADED)
      set_property(GLOBAL APPEND PROPERTY TESSALY_THREADED_COMPONENTS ${name})
    endif()
  endif()
endfunction()

function(tessaly_bench name)
  cmake_parse_arguments(B "" "" "DEPS" ${ARGN})
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/bench/${name}.cpp)
    return()
  endif()
  add_executable(${name} ${PROJECT_SOURCE_DIR}/bench/${name}.cpp)
  target_link_libraries(${name} PRIVATE ${B_DEPS} benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

function(tessaly_vst3_bundle name)
  cmake_parse_arguments(B "" "TARGET;OUTPUT_DIRECTORY" "SOURCES;DEPS" ${ARGN})
  set(target ${name})
  if(B_TARGET)
    set(target ${B_TARGET})
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR})
  if(B_OUTPUT_DIRECTORY)
    set(out ${B_OUTPUT_DIRECTORY})
  endif()
  set(exports ${PROJECT_BINARY_DIR}/vst3-exports.map)
  file(CONFIGURE OUTPUT ${exports}
       CONTENT "{\n  global: GetPluginFactory; ModuleEntry; ModuleExit;\n  local: *;\n};\n")
  add_library(${target} MODULE ${B_SOURCES})
  target_link_libraries(${target} PRIVATE ${B_DEPS})
  target_compile_options(${target} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
  target_link_options(${target} PRIVATE
    "LINKER:--version-script=${exports},--exclude-libs,ALL,-z,defs")
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".so" OUTPUT_NAME ${name} LINK_DEPENDS ${exports}
    LIBRARY_OUTPUT_DIRECTORY ${out}/${name}.vst3/Contents/x86_64-linux)
endfunction()

# Writes <build>/thread-test-labels: a CTest label regex matching every THREADED component, read
# by `make sanitize`. (A second label per test does not survive test discovery, hence the file.)
function(tessaly_write_thread_labels)
  get_property(components GLOBAL PROPERTY TESSALY_THREADED_COMPONENTS)
  list(JOIN components "|" regex)
  file(WRITE ${PROJECT_BINARY_DIR}/thread-test-labels "^(${regex})$")
endfunction()
