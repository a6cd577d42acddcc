#include "win32/process_end.h"

#include <windows.h>

namespace velmar::win32 {

bool StopLinkThread(USBThread* thread) {
  if (thread == nullptr) return true;
  thread->Terminate();
  return thread->Join(kLinkEndMs);
}

int EndProcess(int code, bool link_joined) {
  if (!link_joined) TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  return code;
}

}  // namespace velmar::win32
