// Files read and written piece by piece, on Windows.
#include <algorithm>

#include "platform/file.h"
#include "platform/sys_error.h"
#include "platform/win32.h"

namespace platform {

namespace {

// The handle kept as an integer in the header, which names no Windows type.
HANDLE asHandle(std::intptr_t h) {
  return reinterpret_cast<HANDLE>(h);  // NOLINT(performance-no-int-to-ptr): a handle is an integer
}

// Exactly n bytes at `offset`; fewer is an error.
base::Err readAllAt(HANDLE h, const std::string& path, std::uint64_t offset, char* dst, size_t n) {
  // A single ReadFile may give fewer bytes than asked, so this repeats until n is used up; n == 0
  // succeeds without touching the file.
  while (n > 0) {
    OVERLAPPED at{};
    // The 64-bit offset travels as two halves: 0x100000005 becomes Offset 5 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    // ReadFile counts in 32 bits. Without the cap, an n of exactly 4 GiB would be cast to 0 and
    // the empty read taken for the end of the file.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(n, 1 << 30));
    DWORD got = 0;
    if (!ReadFile(h, dst, chunk, &got, &at)) {
      DWORD code = GetLastError();
      // A read at a given offset reports the end of the file as a failure with this code, not as a
      // success with 0 bytes; both end in the message below.
      if (code == ERROR_HANDLE_EOF)
        got = 0;
      else
        return sysError("read", path, code);
    }
    if (got == 0) return base::Error{"read " + path + ": unexpected end of file"};
    dst += got;
    n -= got;
    offset += got;
  }
  return std::nullopt;
}

}  // namespace

// An error from this close is lost; call close() first to learn of it.
OutFile::~OutFile() {
  if (handle_ != -1) CloseHandle(asHandle(handle_));
}

base::Err OutFile::open(const std::string& path, int mode, Open how) {
  path_ = path;
  // A new file is shared for deletion, so that it can be removed while it
  // is being written (it goes when the last handle closes).
  DWORD share = FILE_SHARE_READ | FILE_SHARE_DELETE;
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  // CREATE_NEW fails when the name is taken, so only kTruncate can open a file that is already
  // there.
  DWORD disposition = CREATE_NEW;
  if (how == Open::kTruncate) {
    share = 0;
    access = GENERIC_WRITE;
    disposition = CREATE_ALWAYS;
  }
  // An owner-only replacement gets its own list, whatever the folder
  // passes on; the rename over the old file keeps it.
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (how == Open::kReplacement) {
    share = 0;
    // 0600 & 077 is 0 and gets the private list; 0644 & 077 is 044, so sd stays null and the
    // folder's list applies.
    if ((mode & 077) == 0 && (sd = privateDescriptor(false)) == nullptr)
      return sysError("open", path, GetLastError());
  }
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), sd, FALSE};
  HANDLE h = CreateFileW(widen(path).c_str(), access, share, sd ? &security : nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // The code is taken before LocalFree, which may overwrite it.
  DWORD code = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  if (sd) LocalFree(sd);
  if (h == INVALID_HANDLE_VALUE) return sysError("open", path, code);
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return std::nullopt;
}

base::Err OutFile::write(std::string_view bytes) {
  if (handle_ == -1) return sysError("write", path_, ERROR_INVALID_HANDLE);
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 30));
    DWORD done = 0;
    if (!WriteFile(asHandle(handle_), bytes.data(), chunk, &done, nullptr))
      return sysError("write", path_, GetLastError());
    bytes.remove_prefix(done);
  }
  return std::nullopt;
}

base::Err OutFile::readAt(std::uint64_t offset, char* dst, size_t n) {
  if (handle_ == -1) return sysError("read", path_, ERROR_INVALID_HANDLE);
  return readAllAt(asHandle(handle_), path_, offset, dst, n);
}

base::Err OutFile::close() {
  if (handle_ == -1) return std::nullopt;
  HANDLE h = asHandle(handle_);
  // Cleared before the result is known, so that after a failed close neither the destructor nor a
  // second close() closes the handle again.
  handle_ = -1;
  if (!CloseHandle(h)) return sysError("close", path_, GetLastError());
  return std::nullopt;
}

base::Err OutFile::sync() {
  if (handle_ == -1) return sysError("sync", path_, ERROR_INVALID_HANDLE);
  if (!FlushFileBuffers(asHandle(handle_))) return sysError("sync", path_, GetLastError());
  return std::nullopt;
}

InFile::~InFile() {
  if (handle_ != -1) CloseHandle(asHandle(handle_));
}

base::Err InFile::open(const std::string& path) {
  path_ = path;
  // Shares everything, so an open reader does not stop others from writing, renaming or deleting
  // the file.
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return sysError("open", path, GetLastError());
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size)) {
    DWORD code = GetLastError();
    CloseHandle(h);
    return sysError("stat", path, code);
  }
  // Set only once the size is known; size_ is not updated if the file grows later.
  handle_ = reinterpret_cast<std::intptr_t>(h);
  size_ = static_cast<std::uint64_t>(size.QuadPart);
  return std::nullopt;
}

// One ReadFile from the current position: it may return fewer than n bytes, and 0 means the end of
// the file.
base::Result<size_t> InFile::read(char* dst, size_t n) {
  DWORD got = 0;
  DWORD chunk = static_cast<DWORD>(std::min<size_t>(n, 1 << 30));
  if (!ReadFile(asHandle(handle_), dst, chunk, &got, nullptr))
    return sysError("read", path_, GetLastError());
  return static_cast<size_t>(got);
}

base::Err InFile::readAt(std::uint64_t offset, char* dst, size_t n) {
  return readAllAt(asHandle(handle_), path_, offset, dst, n);
}

}  // namespace platform

namespace platform {

// A name beside the file.
std::string replacementName(const std::string& path, const std::string& unique) {
  // "a/config.json" with "7" gives "a/config.json.tmp7". Staying in the same folder matters to
  // moveOver, which does not allow a copy and so fails across volumes.
  return path + ".tmp" + unique;
}

base::Err moveOver(const std::string& from, const std::string& path) {
  if (!MoveFileExW(widen(from).c_str(), widen(path).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return sysError("rename", path, GetLastError());
  return std::nullopt;
}

// A folder with anything in it is left as it is, and the result is false.
bool removeEmptyDir(const std::string& path) { return RemoveDirectoryW(widen(path).c_str()) != 0; }

}  // namespace platform
