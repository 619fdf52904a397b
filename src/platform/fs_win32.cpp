// Files and directories on Windows, through the wide API.
#include <aclapi.h>
#include <sddl.h>
#include <sys/stat.h>

#include <atomic>
#include <vector>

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

// Whether a write waits for the bytes to reach the disk.
enum class Flush { kNo, kYes };

base::Err createAndWrite(const std::string& path, const std::string& bytes, DWORD disposition,
                         Flush flush) {
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return sysError("open", path, GetLastError());
  base::Err err = writeHandle(h, path, bytes);
  if (err.ok() && flush == Flush::kYes && !FlushFileBuffers(h))
    err = sysError("sync", path, GetLastError());
  CloseHandle(h);
  return err;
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
  return createAndWrite(path, bytes, CREATE_ALWAYS, Flush::kNo);
}

base::Err replaceFile(const std::string& path, const std::string& bytes, int) {
  static std::atomic<unsigned> counter{0};
  std::string tmp =
      path + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
  if (base::Err err = createAndWrite(tmp, bytes, CREATE_NEW, Flush::kYes); err.failed()) return err;
  if (!MoveFileExW(widen(tmp).c_str(), widen(path).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD code = GetLastError();
    DeleteFileW(widen(tmp).c_str());
    return sysError("rename", path, code);
  }
  return std::nullopt;
}

namespace {

std::string sidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!sid || !ConvertSidToStringSidW(sid, &text)) return "";
  std::string out = narrow(text);
  LocalFree(text);
  return out;
}

// The SID text of the user qv runs as; empty when it cannot be read.
std::string userSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<char> buf(size);
  std::string out;
  if (size && GetTokenInformation(token, TokenUser, buf.data(), size, &size))
    out = sidText(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid);
  CloseHandle(token);
  return out;
}

}  // namespace

bool isDir(const std::string& path) {
  DWORD attrs = GetFileAttributesW(widen(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

base::Err makeDir(const std::string& path, int, DirAccess access) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (access == DirAccess::kPrivate) {
    std::string user = userSid();
    if (user.empty()) return base::Error{"mkdir " + path + ": cannot find out who you are"};
    // Protected (P: nothing inherited), full control (FA) for the user,
    // SYSTEM and the Administrators group, passed on to files (OI) and
    // folders (CI).
    std::wstring sddl = L"D:P(A;OICI;FA;;;" + widen(user) + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                              nullptr))
      return sysError("mkdir", path, GetLastError());
  }
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), sd, FALSE};
  BOOL made = CreateDirectoryW(widen(path).c_str(), sd ? &security : nullptr);
  DWORD code = made ? ERROR_SUCCESS : GetLastError();
  if (sd) LocalFree(sd);
  if (made || (code == ERROR_ALREADY_EXISTS && isDir(path))) return std::nullopt;
  return sysError("mkdir", path, code);
}

AccessList accessListOf(PSID owner, const ACL* dacl) {
  AccessList out;
  out.owner = sidText(owner);
  out.hasList = dacl != nullptr;
  if (!dacl) return out;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(const_cast<ACL*>(dacl), i, &ace)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    AccessEntry e;
    e.flags = header->AceFlags;
    switch (header->AceType) {
      case ACCESS_ALLOWED_ACE_TYPE:
      case ACCESS_DENIED_ACE_TYPE: {
        // Both kinds share the layout: header, mask, SID.
        const auto* a = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        e.allow = header->AceType == ACCESS_ALLOWED_ACE_TYPE;
        e.mask = a->Mask;
        e.sid = sidText(const_cast<DWORD*>(&a->SidStart));
        break;
      }
      case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
        // Allow entries of other layouts: taken as letting someone else do
        // anything.
        e.mask = 0xFFFFFFFF;
        break;
      default:
        continue;  // deny entries of other layouts take nothing away here
    }
    out.entries.push_back(e);
  }
  return out;
}

bool exists(const std::string& path) {
  return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

int fileMode(const std::string& path) {
  struct _stat64 st {};
  if (_wstat64(widen(path).c_str(), &st) != 0) return -1;
  return st.st_mode & 0777;
}

UnsafeDir unsafeDirOnPath(const std::string& path) {
  if (!isDir(path)) return UnsafeDir{};
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::wstring wide = widen(path);
  if (GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                            &dacl, nullptr, &sd) != ERROR_SUCCESS)
    return UnsafeDir{};
  bool others = othersCanChange(accessListOf(owner, dacl), userSid());
  LocalFree(sd);
  if (others) return UnsafeDir{DirSafety::OthersInAccess, path, false};
  return UnsafeDir{};
}

base::Err renameFile(const std::string& from, const std::string& to) {
  if (!MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING))
    return sysError("rename " + from, to, GetLastError());
  return std::nullopt;
}

base::Err removeFile(const std::string& path) {
  if (!DeleteFileW(widen(path).c_str())) return sysError("remove", path, GetLastError());
  return std::nullopt;
}

base::Result<std::string> absolutePath(const std::string& path) {
  std::wstring wide = widen(path);
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return sysError("abs", path, GetLastError());
  std::wstring out(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, out.data(), nullptr);
  if (n == 0 || n >= out.size()) return sysError("abs", path, GetLastError());
  out.resize(n);
  return narrow(out);
}

namespace {

// True when the access list of the file or folder lets others change it;
// false when it cannot be read (whatever uses the path reports that).
bool othersCanChangePath(const std::string& path) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(widen(path).c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                            &dacl, nullptr, &sd) != ERROR_SUCCESS)
    return false;
  bool others = othersCanChange(accessListOf(owner, dacl), userSid());
  LocalFree(sd);
  return others;
}

}  // namespace

ProgramFile judgeProgramFile(const std::string& path) {
  ProgramFile out;
  base::Result<std::string> full = absolutePath(path);
  out.path = out.where = full.ok() ? *full : path;
  DWORD attrs = GetFileAttributesW(widen(out.path).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    out.why = FileSafety::Missing;
  } else if (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
    out.why = FileSafety::NotRegular;
  } else if (othersCanChangePath(out.path)) {
    out.why = FileSafety::OthersInAccess;
  } else if (othersCanChangePath(dirOf(out.path))) {
    out.why = FileSafety::OthersInAccess;
    out.where = dirOf(out.path);
  }
  return out;
}

}  // namespace platform
