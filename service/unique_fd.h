/*
 * Describes POSIX file descriptors to UniqueHandle: an int, -1 when invalid, released by close().
 */
#pragma once

#include <unistd.h>

#include "base/unique_handle.h"

namespace sorvane::service {

struct FdTraits {
  using Type = int;
  static int invalid() noexcept { return -1; }
  // Without the leading :: the name would find this member and call itself.
  static void close(int fd) noexcept { ::close(fd); }
};

using UniqueFd = UniqueHandle<FdTraits>;

}  // namespace sorvane::service
