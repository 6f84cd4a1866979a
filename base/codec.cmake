# The standard message codec, the in-process messenger and method channels.
target_sources(sorvane_base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/encodable_value.cpp
  ${CMAKE_CURRENT_LIST_DIR}/standard_codec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/binary_messenger.cpp
  ${CMAKE_CURRENT_LIST_DIR}/method_channel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sensitive_call.cpp
)

if(SORVANE_TESTS)
  sorvane_test(base_codec_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/codec_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/messenger_test.cpp
    LIBS sorvane_base LABELS unit)
endif()

if(SORVANE_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "SORVANE_FUZZERS needs clang (libFuzzer)")
  endif()
  # The codec sources are compiled again into the fuzzer so that coverage
  # instrumentation reaches them.
  add_executable(codec_fuzzer
    ${CMAKE_CURRENT_LIST_DIR}/fuzz/codec_fuzzer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/encodable_value.cpp
    ${CMAKE_CURRENT_LIST_DIR}/standard_codec.cpp)
  target_include_directories(codec_fuzzer PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(codec_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(codec_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(codec_fuzzer PRIVATE sorvane_warnings)

  # A few valid messages as the starting corpus, written by the seeder mode
  # of the fuzzer itself into a folder of the build tree.
  # Inputs up to 1 MiB reach messages whose decoded size hits its bound.
  set(_codec_corpus "${CMAKE_CURRENT_BINARY_DIR}/codec_fuzz_corpus")
  file(MAKE_DIRECTORY "${_codec_corpus}")
  add_test(NAME codec_fuzz
    COMMAND ${CMAKE_COMMAND} -E env SORVANE_FUZZ_SEED_DIR=${_codec_corpus} $<TARGET_FILE:codec_fuzzer>
            -max_total_time=20 -timeout=10 -rss_limit_mb=2048 -max_len=1048576 ${_codec_corpus})
  set_tests_properties(codec_fuzz PROPERTIES LABELS fuzz TIMEOUT 120)
endif()

if(SORVANE_BENCHMARKS AND NOT CMAKE_CROSSCOMPILING)
  add_executable(codec_bench ${CMAKE_CURRENT_LIST_DIR}/bench/codec_bench.cpp)
  target_link_libraries(codec_bench PRIVATE sorvane_base benchmark::benchmark sorvane_warnings)
endif()
