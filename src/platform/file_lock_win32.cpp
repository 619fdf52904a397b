// A file lock on Windows: LockFileEx on one byte far past the file's text,
// so that the holder's id stays readable; the system lets go of it when the
// handle closes, so with the process.
#include "platform/file_lock.h"
#include "platform/process.h"
#include "platform/win32.h"

#include <cstdlib>

namespace platform {

namespace {

HANDLE asHandle(std::intptr_t h) {
  return reinterpret_cast<HANDLE>(h);  // NOLINT(performance-no-int-to-ptr): a handle is an integer
}

// Where the locked byte is: past any id that the file holds.
constexpr DWORD kLockOffset = 0x7fffffff;

}  // namespace

FileLock::~FileLock() { release(); }

void FileLock::release() {
  if (handle_ != -1) CloseHandle(asHandle(handle_));
  handle_ = -1;
}

base::Err FileLock::tryLock(const std::string& path) {
  release();
  holder_ = 0;
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return base::fail("open " + path + ": " + errorText(GetLastError()));
  OVERLAPPED at{};
  at.Offset = kLockOffset;
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    DWORD code = GetLastError();
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
      char buf[32] = {};
      DWORD got = 0;
      if (ReadFile(h, buf, sizeof buf - 1, &got, nullptr) && got > 0)
        holder_ = std::strtoul(buf, nullptr, 10);
      CloseHandle(h);
      return std::nullopt;
    }
    CloseHandle(h);
    return base::fail("lock " + path + ": " + errorText(code));
  }
  std::string pid = std::to_string(processId()) + "\r\n";
  DWORD wrote = 0;
  if (!SetEndOfFile(h) ||
      !WriteFile(h, pid.data(), static_cast<DWORD>(pid.size()), &wrote, nullptr)) {
    DWORD code = GetLastError();
    CloseHandle(h);
    return base::fail("write " + path + ": " + errorText(code));
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return std::nullopt;
}

}  // namespace platform
