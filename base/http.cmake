# The HTTP client: libcurl on Linux, WinHTTP on Windows, behind http_client.h.
if(WIN32)
  target_sources(sorvane_base PRIVATE ${CMAKE_CURRENT_LIST_DIR}/http_client_winhttp.cpp)
  target_link_libraries(sorvane_base PUBLIC winhttp)
else()
  find_package(CURL REQUIRED)
  target_sources(sorvane_base PRIVATE ${CMAKE_CURRENT_LIST_DIR}/http_client_curl.cpp)
  target_link_libraries(sorvane_base PRIVATE CURL::libcurl)
endif()

# The client's tests and benchmark talk to the stand-in service, which only
# the Linux edition builds; the Windows tests under Wine use that same binary.
if(CMAKE_CROSSCOMPILING)
  set(_http_service_default "${PROJECT_SOURCE_DIR}/build/linux/service/sorvane-service")
else()
  set(_http_service_default "${CMAKE_BINARY_DIR}/service/sorvane-service")
endif()
set(SORVANE_TEST_SERVICE_BINARY "${_http_service_default}" CACHE FILEPATH
    "The Linux sorvane-service that the HTTP client tests start")

if(SORVANE_TESTS)
  add_executable(http_client_test ${CMAKE_CURRENT_LIST_DIR}/tests/http_client_test.cpp)
  target_link_libraries(http_client_test PRIVATE sorvane_base sorvane_test_main sorvane_warnings)
  # One service for the whole suite, started around the test binary: under
  # Wine the service cannot be started from inside the Windows process.
  sorvane_service_test(HttpClient http_client_test LABELS integration)
endif()

if(SORVANE_BENCHMARKS AND NOT CMAKE_CROSSCOMPILING)
  add_executable(http_bench ${CMAKE_CURRENT_LIST_DIR}/bench/http_bench.cpp)
  target_link_libraries(http_bench PRIVATE sorvane_base benchmark::benchmark sorvane_warnings)
  target_compile_definitions(http_bench PRIVATE SORVANE_SERVICE_BINARY="${SORVANE_TEST_SERVICE_BINARY}")
endif()
