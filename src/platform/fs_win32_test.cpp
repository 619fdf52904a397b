// Access lists as Windows keeps them: read back into plain terms, judged,
// and the one qv gives a home it makes. Runs under Wine (qv_win32_tests).
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <algorithm>
#include <vector>

#include "platform/dir_safety.h"
#include "platform/fs.h"
#include "platform/win32.h"

namespace platform {

namespace {

// An SID from its text; freed with LocalFree.
PSID sid(const wchar_t* text) {
  PSID out = nullptr;
  EXPECT_TRUE(ConvertStringSidToSidW(text, &out)) << narrow(text);
  return out;
}

// A real access list: one allow entry per (SID, mask, flags).
struct Entry {
  const wchar_t* sid;
  DWORD mask;
  DWORD flags;
  bool allow = true;
};

class BuiltAcl {
 public:
  explicit BuiltAcl(const std::vector<Entry>& entries) : buf_(4096) {
    acl_ = reinterpret_cast<ACL*>(buf_.data());
    EXPECT_TRUE(InitializeAcl(acl_, static_cast<DWORD>(buf_.size()), ACL_REVISION));
    for (const Entry& e : entries) {
      PSID s = sid(e.sid);
      if (e.allow) {
        EXPECT_TRUE(AddAccessAllowedAceEx(acl_, ACL_REVISION, e.flags, e.mask, s));
      } else {
        EXPECT_TRUE(AddAccessDeniedAceEx(acl_, ACL_REVISION, e.flags, e.mask, s));
      }
      LocalFree(s);
    }
  }
  const ACL* get() const { return acl_; }

 private:
  std::vector<char> buf_;
  ACL* acl_;
};

std::string me() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  char buf[256];
  DWORD size = sizeof buf;
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, buf, size, &size));
  CloseHandle(token);
  LPWSTR text = nullptr;
  EXPECT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &text));
  std::string out = narrow(text);
  LocalFree(text);
  return out;
}

// The SIDs of the allow entries of what is at `path`, and whether its list
// is protected from inheritance.
std::vector<std::string> allowedSids(const std::string& path, bool* isProtected = nullptr) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  PACL dacl = nullptr;
  std::vector<std::string> out;
  EXPECT_EQ(GetNamedSecurityInfoW(widen(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, &dacl, nullptr, &sd),
            static_cast<DWORD>(ERROR_SUCCESS))
      << path;
  if (!sd) return out;
  for (const AccessEntry& e : accessListOf(nullptr, dacl).entries)
    if (e.allow) out.push_back(e.sid);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd, &control, &revision);
  if (isProtected) *isProtected = (control & SE_DACL_PROTECTED) != 0;
  LocalFree(sd);
  return out;
}

// True when every allow entry is for the user, SYSTEM or the Administrators.
bool onlyTrusted(const std::vector<std::string>& sids) {
  for (const std::string& s : sids)
    if (s != me() && s != "S-1-5-18" && s != "S-1-5-32-544") return false;
  return !sids.empty();
}

bool runningUnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

}  // namespace

TEST(AccessListOf, RealListsReadAndJudged) {
  const DWORD oici = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  const std::wstring user = widen(me());
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    bool others;
  };
  const Case cases[] = {
      {"as qv makes it",
       {{user.c_str(), FILE_ALL_ACCESS, oici},
        {L"SY", FILE_ALL_ACCESS, oici},
        {L"BA", FILE_ALL_ACCESS, oici}},
       false},
      {"users may read and run",
       {{user.c_str(), FILE_ALL_ACCESS, oici}, {L"AU", FILE_GENERIC_READ | FILE_EXECUTE, oici}},
       false},
      {"Authenticated Users: Modify, as C:\\ passes it on",
       {{user.c_str(), FILE_ALL_ACCESS, oici},
        {L"AU", FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_EXECUTE | DELETE, oici}},
       true},
      {"users may add folders",
       {{user.c_str(), FILE_ALL_ACCESS, oici}, {L"BU", FILE_ADD_SUBDIRECTORY, 0}},
       true},
      {"everyone, on what is made inside only",
       {{user.c_str(), FILE_ALL_ACCESS, oici}, {L"WD", GENERIC_ALL, oici | INHERIT_ONLY_ACE}},
       true},
      {"CREATOR OWNER, inherited only",
       {{user.c_str(), FILE_ALL_ACCESS, oici}, {L"CO", GENERIC_ALL, oici | INHERIT_ONLY_ACE}},
       false},
      {"a deny entry",
       {{L"WD", FILE_ALL_ACCESS, 0, false}, {user.c_str(), FILE_ALL_ACCESS, oici}},
       false},
  };
  PSID owner = sid(user.c_str());
  for (const Case& c : cases) {
    BuiltAcl acl(c.entries);
    AccessList list = accessListOf(owner, acl.get());
    EXPECT_EQ(list.owner, narrow(user)) << c.what;
    ASSERT_EQ(list.entries.size(), c.entries.size()) << c.what;
    EXPECT_EQ(list.entries[0].allow, c.entries[0].allow) << c.what;
    EXPECT_EQ(othersCanChange(list, narrow(user)), c.others) << c.what;
  }
  // A NULL access list lets everyone in; another owner may rewrite it.
  EXPECT_TRUE(othersCanChange(accessListOf(owner, nullptr), narrow(user)));
  PSID users = sid(L"BU");
  BuiltAcl own({{user.c_str(), FILE_ALL_ACCESS, oici}});
  EXPECT_TRUE(othersCanChange(accessListOf(users, own.get()), narrow(user)));
  LocalFree(users);
  LocalFree(owner);
}

TEST(AccessListOf, FoldersAboveTheHome) {
  // C:\ as Windows sets it up, and a folder a user made in it, which
  // inherits "Authenticated Users: Modify": read from real lists.
  const DWORD oici = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  const DWORD modify = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_EXECUTE | DELETE;
  const std::wstring user = widen(me());
  BuiltAcl root({{L"SY", FILE_ALL_ACCESS, oici},
                 {L"BA", FILE_ALL_ACCESS, oici},
                 {L"BU", FILE_GENERIC_READ | FILE_EXECUTE, oici},
                 {L"AU", modify, oici | INHERIT_ONLY_ACE},
                 {L"AU", FILE_ADD_SUBDIRECTORY, 0},
                 {L"CO", GENERIC_ALL, oici | INHERIT_ONLY_ACE}});
  BuiltAcl dev({{L"SY", FILE_ALL_ACCESS, oici | INHERITED_ACE},
                {L"BA", FILE_ALL_ACCESS, oici | INHERITED_ACE},
                {L"BU", FILE_GENERIC_READ | FILE_EXECUTE, oici | INHERITED_ACE},
                {L"AU", modify, oici | INHERITED_ACE},
                {L"CO", GENERIC_ALL, oici | INHERIT_ONLY_ACE | INHERITED_ACE}});
  PSID installer = sid(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464");
  PSID owner = sid(user.c_str());
  EXPECT_EQ(judgeFolderAbove(accessListOf(installer, root.get()), me()), Safety::kSafe);
  EXPECT_EQ(judgeFolderAbove(accessListOf(owner, dev.get()), me()), Safety::kOthersInAccess);
  LocalFree(owner);
  LocalFree(installer);
}

TEST(UnsafeDirOnPath, AFolderAboveThatOthersMayChange) {
  wchar_t tmp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, tmp), 0u);
  std::string base = narrow(tmp) + "qv-above-" + std::to_string(GetCurrentProcessId());
  ASSERT_TRUE(makePrivateDir(base).ok());
  // Everyone may modify it (Wine keeps that as the folder's mode bits).
  const std::string open = base + "\\open", closed = base + "\\closed";
  ASSERT_TRUE(CreateDirectoryW(widen(open).c_str(), nullptr));
  const DWORD oici = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  const std::wstring user = widen(me());
  BuiltAcl modify({{user.c_str(), FILE_ALL_ACCESS, oici},
                   {L"SY", FILE_ALL_ACCESS, oici},
                   {L"WD", FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_EXECUTE | DELETE, oici}});
  std::wstring wideOpen = widen(open);
  ASSERT_EQ(SetNamedSecurityInfoW(&wideOpen[0], SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, const_cast<ACL*>(modify.get()), nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_TRUE(makePrivateDir(closed).ok());

  // A home below it, made or not, private or not; and a program below it.
  for (const std::string& home : {open + "\\sub\\home", open + "\\none\\home"}) {
    if (home.find("sub") != std::string::npos) {
      ASSERT_TRUE(makePrivateDir(home).ok());
    }
    UnsafeDir bad = unsafeDirOnPath(home);
    EXPECT_EQ(bad.why, Safety::kOthersInAccess) << home;
    EXPECT_EQ(bad.dir, open) << home;
    EXPECT_TRUE(bad.above) << home;
  }
  const std::string program = open + "\\sub\\prog.exe";
  ASSERT_TRUE(replaceFile(program, "MZ", 0600).ok());
  ProgramFile judged = judgeProgramFile(program);
  EXPECT_EQ(judged.why, Safety::kOthersInAccess);
  EXPECT_EQ(judged.where, open);

  // The same below a private folder.
  ASSERT_TRUE(makePrivateDir(closed + "\\sub\\home").ok());
  EXPECT_EQ(unsafeDirOnPath(closed + "\\sub\\home").why, Safety::kSafe);
  ASSERT_TRUE(replaceFile(closed + "\\sub\\prog.exe", "MZ", 0600).ok());
  EXPECT_EQ(judgeProgramFile(closed + "\\sub\\prog.exe").why, Safety::kSafe);

  for (const std::string& dir : {open, closed}) {
    DeleteFileW(widen(dir + "\\sub\\prog.exe").c_str());
    RemoveDirectoryW(widen(dir + "\\sub\\home").c_str());
    RemoveDirectoryW(widen(dir + "\\sub").c_str());
    RemoveDirectoryW(widen(dir).c_str());
  }
  RemoveDirectoryW(widen(base).c_str());
}

TEST(MakePrivateDir, ProtectedListForTheUserSystemAndAdministrators) {
  wchar_t tmp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, tmp), 0u);
  std::string base = narrow(tmp) + "qv-private-" + std::to_string(GetCurrentProcessId());
  std::string home = base + "\\a\\home";
  ASSERT_TRUE(makePrivateDir(home).ok());
  EXPECT_EQ(unsafeDirOnPath(home).why, Safety::kSafe);

  PSECURITY_DESCRIPTOR sd = nullptr;
  PACL dacl = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(widen(home).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, &dacl, nullptr, &sd),
            static_cast<DWORD>(ERROR_SUCCESS));
  AccessList list = accessListOf(nullptr, dacl);
  list.owner = me();
  EXPECT_FALSE(othersCanChange(list, me()));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(sd, &control, &revision));
  std::vector<std::string> sids;
  for (const AccessEntry& e : list.entries) sids.push_back(e.sid);
  LocalFree(sd);
  // Wine keeps no access lists: it turns the one given into the folder's
  // mode bits, and makes one up from those when asked.
  if (!runningUnderWine()) {
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    EXPECT_EQ(sids, (std::vector<std::string>{me(), "S-1-5-18", "S-1-5-32-544"}));
    for (const AccessEntry& e : list.entries)
      EXPECT_EQ(e.mask, static_cast<std::uint32_t>(FILE_ALL_ACCESS));
  }

  // The parents made with it are as private as the home.
  for (const std::string& made : {base, base + "\\a"})
    EXPECT_TRUE(onlyTrusted(allowedSids(made))) << made;

  // Made again: left as it is.
  ASSERT_TRUE(makePrivateDir(home).ok());
  RemoveDirectoryW(widen(home).c_str());
  RemoveDirectoryW(widen(base + "\\a").c_str());
  RemoveDirectoryW(widen(base).c_str());
}

TEST(ReplaceFile, OwnerOnlyFilesGetAListOfTheirOwn) {
  // A folder that lets everyone read what is made in it, as an existing
  // home may: an owner-only file written there does not take that on.
  wchar_t tmp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, tmp), 0u);
  std::string dir = narrow(tmp) + "qv-secrets-" + std::to_string(GetCurrentProcessId());
  std::wstring sddl = L"D:P(A;OICI;FA;;;" + widen(me()) + L")(A;OICI;FR;;;WD)";
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                   &sd, nullptr));
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), sd, FALSE};
  ASSERT_TRUE(CreateDirectoryW(widen(dir).c_str(), &security));
  LocalFree(sd);

  const std::string secret = dir + "\\config.json", open = dir + "\\frpc.sha256";
  ASSERT_TRUE(writeFile(secret, "left by someone", 0644).ok());  // replaced, list and all
  ASSERT_TRUE(replaceFile(secret, "{}", 0600).ok());
  ASSERT_TRUE(replaceFile(open, "digest", 0644).ok());
  EXPECT_EQ(readFile(secret).value(), "{}");
  bool isProtected = false;
  std::vector<std::string> sids = allowedSids(secret, &isProtected);
  EXPECT_TRUE(onlyTrusted(sids)) << sids.size();
  // What the folder passes on reaches a file that is not owner-only: the
  // folder does let others read.
  std::vector<std::string> passed = allowedSids(open);
  EXPECT_NE(std::find(passed.begin(), passed.end(), "S-1-1-0"), passed.end());
  if (!runningUnderWine()) {
    EXPECT_TRUE(isProtected);
  }

  DeleteFileW(widen(secret).c_str());
  DeleteFileW(widen(open).c_str());
  RemoveDirectoryW(widen(dir).c_str());
}

TEST(MakeDirs, WalksUpToWhatExistsAndStopsAtTheVolume) {
  wchar_t tmp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, tmp), 0u);
  std::string base = narrow(tmp) + "qv-dirs-" + std::to_string(GetCurrentProcessId());
  ASSERT_TRUE(makeDirs(base + "\\a/b", 0700).ok());
  EXPECT_TRUE(isDir(base + "\\a\\b"));
  ASSERT_TRUE(makeDirs(base + "\\a\\b", 0700).ok());  // already there

  ASSERT_TRUE(writeFile(base + "\\f", "x", 0600).ok());
  base::Err onFile = makeDirs(base + "\\f\\g", 0700);
  ASSERT_TRUE(onFile.failed());
  EXPECT_TRUE(onFile->msg.rfind("mkdir " + base + "\\f: ", 0) == 0) << onFile->msg;

  for (const char* v : {"C:", "z:", "\\\\server\\share"}) EXPECT_TRUE(isVolume(v)) << v;
  for (const char* v : {"C:\\", "C:\\a", "a", "\\\\server"}) EXPECT_FALSE(isVolume(v)) << v;
  // A drive that is not there: the message names the path asked for.
  base::Err noDrive = makeDirs("Q:\\qv-none\\x", 0700);
  if (!isDir("Q:\\")) {
    ASSERT_TRUE(noDrive.failed());
    EXPECT_TRUE(noDrive->msg.rfind("mkdir Q:\\qv-none: ", 0) == 0) << noDrive->msg;
  }

  DeleteFileW(widen(base + "\\f").c_str());
  RemoveDirectoryW(widen(base + "\\a\\b").c_str());
  RemoveDirectoryW(widen(base + "\\a").c_str());
  RemoveDirectoryW(widen(base).c_str());
}

}  // namespace platform
