// Under Wine an unhandled exception starts winedbg: with a display it waits
// on a dialog nobody answers, so the test hangs until CTest gives up; with
// the dialog turned off the program ends with status 0, a crash counted as
// a pass. A test program instead prints the exception and the stack as
// module offsets (for addr2line) and ends with the exception code.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "base/testing/crash_report.h"

namespace sorvane::testing_support {
namespace {

void printFrame(int index, DWORD64 address) {
  HMODULE module = nullptr;
  wchar_t path[MAX_PATH] = L"?";
  if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(address), &module)) {
    ::GetModuleFileNameW(module, path, MAX_PATH);
  }
  const wchar_t* name = std::wcsrchr(path, L'\\');
  name = name ? name + 1 : path;
  std::fprintf(stderr, "  #%-2d 0x%016llx %ls+0x%llx\n", index, static_cast<unsigned long long>(address), name,
               static_cast<unsigned long long>(address - reinterpret_cast<DWORD64>(module)));
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD& record = *info->ExceptionRecord;
  std::fprintf(stderr, "\nunhandled exception 0x%08lx at %p on thread %lu\n", record.ExceptionCode,
               record.ExceptionAddress, ::GetCurrentThreadId());
#if defined(__x86_64__) || defined(_M_X64)
  CONTEXT context = *info->ContextRecord;
  for (int index = 0; index < 40 && context.Rip != 0; ++index) {
    printFrame(index, context.Rip);
    DWORD64 imageBase = 0;
    PRUNTIME_FUNCTION function = ::RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
    if (!function) {
      // A leaf function: the return address is on top of the stack.
      context.Rip = *reinterpret_cast<const DWORD64*>(context.Rsp);
      context.Rsp += sizeof(DWORD64);
      continue;
    }
    void* handlerData = nullptr;
    DWORD64 establisherFrame = 0;
    ::RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData,
                       &establisherFrame, nullptr);
  }
#endif
  std::fflush(stderr);
  ::TerminateProcess(::GetCurrentProcess(), record.ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void failOnCrash() {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  ::SetUnhandledExceptionFilter(&onUnhandledException);
}

}  // namespace sorvane::testing_support
