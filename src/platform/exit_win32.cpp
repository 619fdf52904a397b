// The process exit on Windows: TerminateProcess on ourselves, not the
// ExitProcess that std::_Exit calls.
//
// Both stop the other threads (a console control handler's among them)
// and give the same exit status. ExitProcess then runs the DLLs' detach
// code, which holds nothing of ours. Under Wine it also closes the
// process's connection to wineserver before the C library's exit() runs
// every Linux library's destructor; wineserver counts the process as ended
// when that connection closes, and kills it with SIGKILL if it still exists
// half a second later. A slow exit() (a busy machine) turned status 0 into
// death by signal 9. Under Wine, TerminateProcess on ourselves ends the
// other threads and then calls _exit() at once, so the status is settled
// before wineserver sees anything close.
#include <windows.h>

#include "platform/exit.h"

namespace platform {

void exitProcess(int status) {
  UINT code = static_cast<UINT>(status);
  TerminateProcess(GetCurrentProcess(), code);
  ExitProcess(code);  // only if the system refused the call above
}

}  // namespace platform
