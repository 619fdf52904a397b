// WinHTTP, loaded from the system folder when the first request needs it:
// qv.exe does not import it, so that a run that makes no request does not
// start it (and the USER32 it brings with it).
#pragma once

#include <windows.h>
#include <winhttp.h>

namespace platform {

// The WinHTTP functions qv calls.
struct WinHTTP {
  decltype(&::WinHttpOpen) open;
  decltype(&::WinHttpConnect) connect;
  decltype(&::WinHttpOpenRequest) openRequest;
  decltype(&::WinHttpCloseHandle) closeHandle;
  decltype(&::WinHttpSetOption) setOption;
  decltype(&::WinHttpQueryOption) queryOption;
  decltype(&::WinHttpSetTimeouts) setTimeouts;
  decltype(&::WinHttpAddRequestHeaders) addRequestHeaders;
  decltype(&::WinHttpSendRequest) sendRequest;
  decltype(&::WinHttpReceiveResponse) receiveResponse;
  decltype(&::WinHttpQueryHeaders) queryHeaders;
  decltype(&::WinHttpQueryDataAvailable) queryDataAvailable;
  decltype(&::WinHttpReadData) readData;
  decltype(&::WinHttpGetProxyForUrl) getProxyForUrl;
  decltype(&::WinHttpGetIEProxyConfigForCurrentUser) getIEProxyConfigForCurrentUser;
  decltype(&::WinHttpGetDefaultProxyConfiguration) getDefaultProxyConfiguration;
  HMODULE module;
};

// The table, loaded on the first call (once, whichever thread comes first);
// null, with the system's error code set, when winhttp.dll or one of its
// functions cannot be found.
const WinHTTP* winHTTP();

}  // namespace platform
