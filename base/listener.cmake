# The loopback HTTP listener of the browser sign-in and its request reader.
target_sources(sorvane_base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/http_request_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loopback_listener.cpp)
# The socket calls behind base/loopback_socket.h, one file per OS.
if(WIN32)
  target_sources(sorvane_base PRIVATE ${CMAKE_CURRENT_LIST_DIR}/loopback_listener_win.cpp)
  target_link_libraries(sorvane_base PUBLIC ws2_32)
else()
  target_sources(sorvane_base PRIVATE ${CMAKE_CURRENT_LIST_DIR}/loopback_listener_posix.cpp)
endif()

if(SORVANE_TESTS)
  sorvane_test(base_http_request_reader_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/http_request_reader_test.cpp
    LIBS sorvane_base LABELS unit)
  sorvane_test(base_loopback_listener_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/loopback_listener_test.cpp
    LIBS sorvane_base LABELS integration)
endif()

if(SORVANE_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "SORVANE_FUZZERS needs clang (libFuzzer)")
  endif()
  # The reader (and the UTF-8 repair it uses) is compiled again into the
  # fuzzer so that coverage instrumentation reaches it.
  add_executable(http_request_fuzzer
    ${CMAKE_CURRENT_LIST_DIR}/fuzz/http_request_fuzzer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/http_request_reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/utf.cpp)
  target_include_directories(http_request_fuzzer PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(http_request_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(http_request_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(http_request_fuzzer PRIVATE sorvane_warnings)

  # A few good and bad requests as the starting corpus, written by the
  # seeder mode of the fuzzer itself into a folder of the build tree.
  set(_http_corpus "${CMAKE_CURRENT_BINARY_DIR}/http_request_fuzz_corpus")
  file(MAKE_DIRECTORY "${_http_corpus}")
  add_test(NAME http_request_fuzz
    COMMAND ${CMAKE_COMMAND} -E env SORVANE_FUZZ_SEED_DIR=${_http_corpus} $<TARGET_FILE:http_request_fuzzer>
            -max_total_time=15 -timeout=10 -rss_limit_mb=2048 ${_http_corpus})
  set_tests_properties(http_request_fuzz PROPERTIES LABELS fuzz TIMEOUT 120)
endif()
