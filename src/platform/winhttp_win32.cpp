// WinHTTP's functions, looked up in the system folder's winhttp.dll on
// first use (never a copy beside the program).
#include "platform/winhttp_win32.h"

namespace platform {

namespace {

// Looks `name` up into `fn`; false when it is missing.
template <typename Fn>
bool find(HMODULE module, const char* name, Fn& fn) {
  // GetProcAddress returns a generic function pointer; the table gives each
  // its real type.
  fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return fn != nullptr;
}

struct Loaded {
  WinHTTP api{};
  bool ok = false;
  DWORD error = 0;
};

Loaded load() {
  Loaded l;
  HMODULE m = LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!m) {
    l.error = GetLastError();
    return l;
  }
  WinHTTP& a = l.api;
  a.module = m;
  l.ok = find(m, "WinHttpOpen", a.open) && find(m, "WinHttpConnect", a.connect) &&
         find(m, "WinHttpOpenRequest", a.openRequest) &&
         find(m, "WinHttpCloseHandle", a.closeHandle) && find(m, "WinHttpSetOption", a.setOption) &&
         find(m, "WinHttpQueryOption", a.queryOption) &&
         find(m, "WinHttpSetTimeouts", a.setTimeouts) &&
         find(m, "WinHttpAddRequestHeaders", a.addRequestHeaders) &&
         find(m, "WinHttpSendRequest", a.sendRequest) &&
         find(m, "WinHttpReceiveResponse", a.receiveResponse) &&
         find(m, "WinHttpQueryHeaders", a.queryHeaders) &&
         find(m, "WinHttpQueryDataAvailable", a.queryDataAvailable) &&
         find(m, "WinHttpReadData", a.readData) &&
         find(m, "WinHttpGetProxyForUrl", a.getProxyForUrl) &&
         find(m, "WinHttpGetIEProxyConfigForCurrentUser", a.getIEProxyConfigForCurrentUser) &&
         find(m, "WinHttpGetDefaultProxyConfiguration", a.getDefaultProxyConfiguration);
  if (!l.ok) l.error = GetLastError();
  return l;
}

}  // namespace

const WinHTTP* winHTTP() {
  static const Loaded loaded = load();
  if (!loaded.ok) {
    SetLastError(loaded.error);
    return nullptr;
  }
  return &loaded.api;
}

}  // namespace platform
