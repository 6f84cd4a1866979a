// A later (or crashing) start for the single-instance tests:
//
//   instance_probe <folder> show|background|hold
//
// show and background claim the instance with that wish and exit with the
// code of the role they got; hold becomes the first instance, prints
// "first" and waits to be killed.

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/run_loop.h"
#include "linux/session/single_instance.h"

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  sorvane::RunLoop loop;
  bool hold = std::strcmp(argv[2], "hold") == 0;
  auto wish = std::strcmp(argv[2], "show") == 0 ? sorvane::InstanceWish::showWindow : sorvane::InstanceWish::none;
  sorvane::SingleInstanceClaim claim = sorvane::claimSingleInstance(argv[1], loop, wish, [] {});
  if (hold && claim.role == sorvane::InstanceRole::first) {
    std::puts("first");
    std::fflush(stdout);
    for (;;) ::pause();
  }
  switch (claim.role) {
    case sorvane::InstanceRole::first:
      return 10;
    case sorvane::InstanceRole::handedOver:
      return sorvane::kSecondInstanceExitCode;
    case sorvane::InstanceRole::unreachable:
      return 11;
    case sorvane::InstanceRole::unprotected:
      return 12;
  }
  return 13;
}
