/*
 * Supplies the Linux values behind the portable device-name and version-text rules, from
 * gethostname and uname.
 */
#include <limits.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "app/services/app_info.h"

namespace sorvane {

std::string_view platformName() { return "Linux"; }

namespace platform {

std::string_view fallbackDeviceName() { return "Linux PC"; }

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // The last byte is held back and stays zero, so a name cut off without a terminator still ends
  // inside the buffer.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string osVersionText() {
  utsname info{};
  if (::uname(&info) != 0) return "Linux";
  return std::string(info.sysname) + " " + info.release + " " + info.version;
}

}  // namespace platform
}  // namespace sorvane
