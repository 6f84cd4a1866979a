#pragma once

#include <unistd.h>

#include "base/unique_handle.h"

namespace sorvane {

struct FdTraits {
  using Type = int;
  static int invalid() noexcept { return -1; }
  static void close(int fd) noexcept { ::close(fd); }
};
// A file descriptor closed when the owner goes.
using UniqueFd = UniqueHandle<FdTraits>;

}  // namespace sorvane
