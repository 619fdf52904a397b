// Files and directories on Windows, through the wide API.
#include <aclapi.h>
#include <sddl.h>
#include <sys/stat.h>

#include <vector>

#include "platform/dir_safety.h"
#include "platform/fs.h"
#include "platform/sys_error.h"
#include "platform/win32.h"

namespace platform {

const char kPathSeparator = '\\';

namespace {

std::string userSid();

}  // namespace

PSECURITY_DESCRIPTOR privateDescriptor(bool inherit) {
  std::string user = userSid();
  if (user.empty()) {
    SetLastError(ERROR_NO_SUCH_USER);
    return nullptr;
  }
  std::wstring flags = inherit ? L"OICI" : L"";
  std::wstring sddl = L"D:P(A;" + flags + L";FA;;;" + widen(user) + L")(A;" + flags +
                      L";FA;;;SY)(A;" + flags + L";FA;;;BA)";
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                            nullptr))
    return nullptr;
  return sd;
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
    if (userSid().empty()) return base::Error{"mkdir " + path + ": cannot find out who you are"};
    // Protected (nothing inherited), passed on to files and folders.
    sd = privateDescriptor(true);
    if (!sd) return sysError("mkdir", path, GetLastError());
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

bool isLink(const std::string& path) {
  DWORD attrs = GetFileAttributesW(widen(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool exists(const std::string& path) {
  return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

int fileMode(const std::string& path) {
  struct _stat64 st {};
  if (_wstat64(widen(path).c_str(), &st) != 0) return -1;
  return st.st_mode & 0777;
}

namespace {

// The owner and access list of what is at `path`; a link or junction
// itself, not what it leads to. False when they cannot be read.
bool readAccess(const std::string& path, AccessList& out) {
  HANDLE h = CreateFileW(
      widen(path).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD got =
      GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                      &owner, nullptr, &dacl, nullptr, &sd);
  CloseHandle(h);
  if (got != ERROR_SUCCESS) return false;
  out = accessListOf(owner, dacl);
  LocalFree(sd);
  return true;
}

// The path as the system finally reaches it, junctions and links followed;
// empty when it cannot be found.
std::string finalPath(const std::string& path) {
  HANDLE h =
      CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "";
  wchar_t buf[4096];
  DWORD n = GetFinalPathNameByHandleW(h, buf, 4096, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(h);
  if (n == 0 || n >= 4096) return "";
  std::wstring out(buf, n);
  if (out.rfind(L"\\\\?\\UNC\\", 0) == 0) return "\\\\" + narrow(out.substr(8));
  if (out.rfind(L"\\\\?\\", 0) == 0) return narrow(out.substr(4));
  return narrow(out);
}

// Each part of the absolute path that exists, from the volume down: a
// junction or link must belong to the user, SYSTEM or the Administrators
// group, and sit in a folder where no one else may delete or rename it.
// Gives the path to use: the final path when a junction or link was on the
// way, otherwise `path` as it is.
UnsafeDir judgeLinksOnPath(const std::string& path, const std::string& user) {
  UnsafeDir out{Safety::kSafe, "", false, path};
  base::Result<std::string> absolute = absolutePath(path);
  if (!absolute.ok()) return out;
  const std::string& abs = *absolute;
  size_t from = abs.find('\\', abs.rfind("\\\\", 0) == 0 ? 2 : 0);
  if (abs.rfind("\\\\", 0) == 0 && from != std::string::npos) from = abs.find('\\', from + 1);
  std::string deepest;  // the deepest part that exists
  bool linked = false;
  while (from != std::string::npos && from + 1 < abs.size()) {
    size_t end = abs.find('\\', from + 1);
    std::string part = abs.substr(0, end);
    DWORD attrs = GetFileAttributesW(widen(part).c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) break;
    deepest = part;
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
      AccessList link, holder;
      if (!readAccess(part, link) || !readAccess(dirOf(part), holder))
        return UnsafeDir{Safety::kLinkInOpenDir, part, true, ""};
      if (link.owner != user && link.owner != "S-1-5-18" && link.owner != "S-1-5-32-544")
        return UnsafeDir{Safety::kLinkOtherOwner, part, true, ""};
      if (othersCanChange(link, user) || othersCanSwapEntries(holder, user))
        return UnsafeDir{Safety::kLinkInOpenDir, part, true, ""};
      linked = true;
    }
    from = end;
  }
  if (!linked || deepest.empty()) return out;
  std::string resolved = finalPath(deepest);
  if (resolved.empty()) return out;
  out.resolved = resolved + abs.substr(deepest.size());
  return out;
}

// The owner and access list of the file or folder at `path` (what a link
// there leads to). False when they cannot be read.
bool readNamedAccess(const std::string& path, AccessList& out) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(widen(path).c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                            &dacl, nullptr, &sd) != ERROR_SUCCESS)
    return false;
  out = accessListOf(owner, dacl);
  LocalFree(sd);
  return true;
}

// Each folder that exists above `path`, up to the root of its volume,
// judged with judgeFolderAbove; junctions and links are judged on their
// own (judgeLinksOnPath). A folder that cannot be looked at counts as safe.
UnsafeDir judgeFoldersAbove(const std::string& path, const std::string& user) {
  base::Result<std::string> absolute = absolutePath(path);
  if (!absolute.ok()) return UnsafeDir{Safety::kSafe, "", false, path};
  std::string abs = *absolute;
  while (abs.size() > 3 && (abs.back() == '\\' || abs.back() == '/')) abs.pop_back();
  for (std::string d = dirOf(abs);; d = dirOf(d)) {
    bool root = isVolume(d) || dirOf(d) == d || d == ".";
    std::string dir = isVolume(d) ? d + "\\" : d;
    AccessList acl;
    if (isDir(dir) && !isLink(dir) && readNamedAccess(dir, acl)) {
      Safety why = judgeFolderAbove(acl, user);
      if (why != Safety::kSafe) return UnsafeDir{why, dir, true, ""};
    }
    if (root) break;
  }
  return UnsafeDir{Safety::kSafe, "", false, path};
}

}  // namespace

UnsafeDir unsafeDirOnPath(const std::string& path) {
  std::string user = userSid();
  UnsafeDir links = judgeLinksOnPath(path, user);
  if (links.why != Safety::kSafe) return links;
  // The folders above the home as given, and above where its links lead.
  UnsafeDir above = judgeFoldersAbove(path, user);
  if (above.why == Safety::kSafe && links.resolved != path)
    above = judgeFoldersAbove(links.resolved, user);
  if (above.why != Safety::kSafe) return above;
  AccessList acl;
  if (isDir(path) && readNamedAccess(path, acl) && othersCanChange(acl, user))
    return UnsafeDir{Safety::kOthersInAccess, path, false, ""};
  return links;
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
  AccessList acl;
  return readNamedAccess(path, acl) && othersCanChange(acl, userSid());
}

}  // namespace

ProgramFile judgeProgramFile(const std::string& path) {
  ProgramFile out;
  base::Result<std::string> full = absolutePath(path);
  out.path = out.where = full.ok() ? *full : path;
  DWORD attrs = GetFileAttributesW(widen(out.path).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    out.why = Safety::kMissing;
  } else if (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
    out.why = Safety::kNotRegular;
  } else if (othersCanChangePath(out.path)) {
    out.why = Safety::kOthersInAccess;
  } else if (othersCanChangePath(dirOf(out.path))) {
    out.why = Safety::kOthersInAccess;
    out.where = dirOf(out.path);
  } else if (UnsafeDir above = judgeFoldersAbove(dirOf(out.path), userSid());
             above.why != Safety::kSafe) {
    out.why = above.why;
    out.where = above.dir;
  }
  return out;
}

}  // namespace platform
