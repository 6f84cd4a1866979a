// Stands in for the web browser in the sign-in tests: the test makes it the
// handler of http addresses in the Wine prefix, and it appends each address
// it is asked to open to the file SORVANE_TEST_BROWSER_LOG names, for the
// test to visit.

#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  wchar_t log[MAX_PATH] = {};
  if (argc < 2 || ::GetEnvironmentVariableW(L"SORVANE_TEST_BROWSER_LOG", log, MAX_PATH) == 0) return 1;
  FILE* out = _wfopen(log, L"a");
  if (!out) return 1;
  // Addresses are ASCII: the app percent-encodes everything else.
  for (const wchar_t* c = argv[argc - 1]; *c; ++c) std::fputc(static_cast<char>(*c), out);
  std::fputc('\n', out);
  std::fclose(out);
  return 0;
}
