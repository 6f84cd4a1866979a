# Project-wide settings: warnings, runtime, third-party packages and test helpers.

option(SORVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(SORVANE_TSAN "Build with ThreadSanitizer" OFF)
if(SORVANE_SANITIZE AND SORVANE_TSAN)
  message(FATAL_ERROR "SORVANE_SANITIZE and SORVANE_TSAN exclude each other")
endif()

# Our own targets use these; third-party sources keep their own flags.
add_library(sorvane_warnings INTERFACE)
target_compile_options(sorvane_warnings INTERFACE -Wall -Wextra -Wshadow -Werror)

if(SORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(SORVANE_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Every test of a sanitizer tree runs with the project's suppression files
# (cmake/sanitizers): ctest reads this script before it starts a test, and
# the tests inherit its environment.
if(SORVANE_SANITIZE OR SORVANE_TSAN)
  set(_supp "${PROJECT_SOURCE_DIR}/cmake/sanitizers")
  set(_env_script "${CMAKE_BINARY_DIR}/sanitizer_environment.cmake")
  file(WRITE "${_env_script}"
    "set(ENV{LSAN_OPTIONS} \"suppressions=${_supp}/lsan.supp:print_suppressions=0\")\n"
    "set(ENV{TSAN_OPTIONS} \"suppressions=${_supp}/tsan.supp:halt_on_error=1:second_deadlock_stack=1\")\n")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY TEST_INCLUDE_FILES "${_env_script}")
endif()

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/QtWindows.cmake)
  # Our own code carries its runtime: the test programs run without DLLs
  # beside them. The Qt DLLs bring their own, deployed beside sorvane.exe.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
endif()

# nlohmann/json is header-only. The cross build must not see the host's
# /usr/include, so it gets a folder holding just that one library.
if(CMAKE_CROSSCOMPILING)
  set(_json_include "${CMAKE_BINARY_DIR}/deps/include")
  file(MAKE_DIRECTORY "${_json_include}")
  file(CREATE_LINK /usr/include/nlohmann "${_json_include}/nlohmann" SYMBOLIC)
  add_library(nlohmann_json INTERFACE)
  target_include_directories(nlohmann_json SYSTEM INTERFACE "${_json_include}")
  add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
else()
  find_package(nlohmann_json 3.10 REQUIRED)
endif()

if(SORVANE_TESTS)
  if(CMAKE_CROSSCOMPILING)
    # Debian ships GoogleTest as sources; build them with the cross compiler.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  else()
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
endif()

if(SORVANE_BENCHMARKS AND NOT CMAKE_CROSSCOMPILING)
  find_package(benchmark REQUIRED)
endif()

# sorvane_label_discovered_tests(<target> <label>...)
# Labels the tests gtest_discover_tests found in <target>, from a script that
# runs after the discovery script: a list given through its PROPERTIES would
# lose all but its first item.
function(sorvane_label_discovered_tests target)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
  file(WRITE "${script}"
    "if(DEFINED ${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${ARGN}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# sorvane_service_test(<test name> <target> LABELS ... [ARGS ...])
# Runs the program <target> once against a fresh stand-in service, which
# base/tests/with_service.sh starts around it (under Wine the program cannot
# start it itself); cross-built ones run under Wine.
function(sorvane_service_test name target)
  cmake_parse_arguments(T "" "" "LABELS;ARGS" ${ARGN})
  set(labels ${T_LABELS})
  if(CMAKE_CROSSCOMPILING)
    list(APPEND labels wine)
  elseif(EXISTS ${PROJECT_SOURCE_DIR}/service/CMakeLists.txt)
    add_dependencies(${target} sorvane-service)
  endif()
  add_test(NAME ${name}
    COMMAND bash ${PROJECT_SOURCE_DIR}/base/tests/with_service.sh ${SORVANE_TEST_SERVICE_BINARY} --
            ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}> ${T_ARGS})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 300)
endfunction()

# sorvane_test(<name> SOURCES ... LIBS ... LABELS ...)
# Registers every GoogleTest case as its own CTest test; cross-built ones run
# under Wine (scripts/test keeps one wineserver alive, so a start is cheap).
function(sorvane_test name)
  cmake_parse_arguments(T "DISPLAY_INPUT" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} sorvane_test_main sorvane_warnings)
  set(labels ${T_LABELS})
  if(CMAKE_CROSSCOMPILING)
    list(APPEND labels wine)
  endif()
  if(T_DISPLAY_INPUT)
    # Tests that activate their window and type into it, or copy and read
    # back the clipboard, share the display's one keyboard focus and its one
    # clipboard: another program's window activated meanwhile takes the keys
    # they send, another program's copy replaces theirs. They run one at a
    # time.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 120 RESOURCE_LOCK sorvane_display_input)
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  endif()
  sorvane_label_discovered_tests(${name} ${labels})
endfunction()
