// Rewrites one file forever with self-checking versions, until killed.
// Each version is "<n>\n" followed by 256 KiB of the byte ('a' + n % 26).
#include <cstdio>
#include <string>

#include "base/file_io.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  for (unsigned n = 0;; ++n) {
    std::string content = std::to_string(n) + "\n" + std::string(256 * 1024, static_cast<char>('a' + n % 26));
    if (sorvane::writeFileAtomically(argv[1], content)) return 1;
    if (n == 0) {
      std::fputs("first", stdout);
      std::fflush(stdout);
    }
  }
}
