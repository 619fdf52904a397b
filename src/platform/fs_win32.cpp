// Files and directories on Windows, through the wide API.
#include <sys/stat.h>

#include <atomic>

#include "platform/fs.h"
#include "platform/win32.h"

namespace platform {

const char kPathSeparator = '\\';

namespace {

base::Error sysError(const std::string& op, const std::string& path, DWORD code) {
  return base::Error{op + " " + path + ": " + errorText(code)};
}

base::Err writeHandle(HANDLE h, const std::string& path, const std::string& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - off, 1 << 30));
    DWORD done = 0;
    if (!WriteFile(h, bytes.data() + off, chunk, &done, nullptr))
      return sysError("write", path, GetLastError());
    off += done;
  }
  return std::nullopt;
}

base::Err createAndWrite(const std::string& path, const std::string& bytes, DWORD disposition,
                         bool flush) {
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return sysError("open", path, GetLastError());
  base::Err err = writeHandle(h, path, bytes);
  if (!err && flush && !FlushFileBuffers(h)) err = sysError("sync", path, GetLastError());
  CloseHandle(h);
  return err;
}

bool isDir(const std::string& path) {
  DWORD attrs = GetFileAttributesW(widen(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

std::string dirOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash);
}

}  // namespace

base::Result<std::string> readFile(const std::string& path) {
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return sysError("open", path, GetLastError());
  std::string out;
  char buf[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h, buf, sizeof buf, &got, nullptr)) {
      DWORD code = GetLastError();
      CloseHandle(h);
      return sysError("read", path, code);
    }
    if (got == 0) break;
    out.append(buf, got);
  }
  CloseHandle(h);
  return out;
}

base::Err writeFile(const std::string& path, const std::string& bytes, int) {
  return createAndWrite(path, bytes, CREATE_ALWAYS, false);
}

base::Err replaceFile(const std::string& path, const std::string& bytes, int) {
  static std::atomic<unsigned> counter{0};
  std::string tmp =
      path + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
  if (base::Err err = createAndWrite(tmp, bytes, CREATE_NEW, true)) return err;
  if (!MoveFileExW(widen(tmp).c_str(), widen(path).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD code = GetLastError();
    DeleteFileW(widen(tmp).c_str());
    return sysError("rename", path, code);
  }
  return std::nullopt;
}

base::Err makeDirs(const std::string& path, int) {
  if (isDir(path)) return std::nullopt;
  std::string parent = dirOf(path);
  if (parent != path && parent != "." && !parent.empty() &&
      !(parent.size() == 2 && parent[1] == ':')) {
    if (base::Err err = makeDirs(parent, 0)) return err;
  }
  if (!CreateDirectoryW(widen(path).c_str(), nullptr)) {
    DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS && isDir(path)) return std::nullopt;
    return sysError("mkdir", path, code);
  }
  return std::nullopt;
}

base::Err makePrivateDir(const std::string& path) { return makeDirs(path, 0); }

bool exists(const std::string& path) {
  return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

int fileMode(const std::string& path) {
  struct _stat64 st {};
  if (_wstat64(widen(path).c_str(), &st) != 0) return -1;
  return st.st_mode & 0777;
}

UnsafeDir unsafeDirOnPath(const std::string&) { return UnsafeDir{}; }

base::Err renameFile(const std::string& from, const std::string& to) {
  if (!MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING))
    return sysError("rename " + from, to, GetLastError());
  return std::nullopt;
}

base::Err removeFile(const std::string& path) {
  if (!DeleteFileW(widen(path).c_str())) return sysError("remove", path, GetLastError());
  return std::nullopt;
}

}  // namespace platform
