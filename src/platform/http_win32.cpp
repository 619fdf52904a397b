// One HTTP exchange through WinHTTP, with the system's proxy settings and
// certificate store. WinHTTP's own redirect handling is turned off: http.cpp
// follows redirects so that both systems share one set of rules. WinHTTP
// limits each step (resolving, connecting, sending, receiving) on its own,
// so every step is given the time left before the deadline.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>

#include "base/text.h"
#include "platform/http_exchange.h"
#include "platform/win32.h"
#include "platform/winhttp_win32.h"

namespace platform {

namespace {

// The table of WinHTTP functions, once a caller has made sure it is loaded.
const WinHTTP& api() { return *winHTTP(); }

class Handle {
 public:
  explicit Handle(HINTERNET h = nullptr) : h_(h) {}
  ~Handle() {
    if (h_) api().closeHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HINTERNET get() const { return h_; }

 private:
  HINTERNET h_;
};

std::string failureText(DWORD code, const HTTPRequest& request) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:  // Wine's WinHTTP while reading
      return timeoutText(request.timeout);
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "cannot connect to the server";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "cannot resolve the server's name";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "the connection was closed or reset";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "the server's reply is not valid HTTP";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "TLS: the secure connection failed or the server's certificate is not trusted";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return "TLS: the secure channel failed (a certificate that is not trusted, or no common "
             "protocol)";
    default:
      break;
  }
  return errorText(code, api().module);
}

// The failure of the last WinHTTP call; any failure once the time is up is
// the time limit.
base::Error lastFailure(const HTTPRequest& request, SteadyClock::time_point deadline) {
  DWORD code = GetLastError();
  if (SteadyClock::now() >= deadline) return base::Error{timeoutText(request.timeout)};
  return base::Error{failureText(code, request)};
}

// The time left before the deadline in milliseconds, at least 1; 0 when it has passed.
int remainingMs(SteadyClock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<long long>(left, INT_MAX));
}

// Gives every step of WinHTTP the time left; false when none is.
bool limitSteps(HINTERNET request, SteadyClock::time_point deadline) {
  int ms = remainingMs(deadline);
  if (ms == 0) return false;
  api().setTimeouts(request, ms, ms, ms, ms);
  auto wait = static_cast<DWORD>(ms);
  api().setOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait);
  return true;
}

std::string header(HINTERNET request, DWORD which) {
  DWORD size = 0;
  api().queryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                     WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return "";
  std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
  if (!api().queryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, buf.data(), &size,
                          WINHTTP_NO_HEADER_INDEX))
    return "";
  buf.resize(size / sizeof(wchar_t));
  return narrow(buf);
}

// Reads the reply's body into `r` (or hands it to req.sink), as far as the
// deadline and the connection allow; a failure there is r.readError. The
// error returned is a body longer than maxBody, announced (unless the reply
// is to a HEAD) or read.
base::Err readBody(HINTERNET request, const Hop& hop, const HTTPRequest& req,
                   SteadyClock::time_point deadline, HTTPResponse& r) {
  std::optional<std::uint64_t> length =
      parseContentLength(header(request, WINHTTP_QUERY_CONTENT_LENGTH));
  if (length && *length > req.maxBody && hop.method != "HEAD")
    return base::Error{tooLargeText(req.maxBody)};
  std::int64_t total = progressTotal(length);
  std::string buf(size_t{64} * 1024, '\0');
  std::uint64_t received = 0;
  for (;;) {
    if (!limitSteps(request, deadline)) {
      r.readError = base::Error{timeoutText(req.timeout)};
      return std::nullopt;
    }
    DWORD available = 0;
    if (!api().queryDataAvailable(request, &available)) {
      r.readError = lastFailure(req, deadline);
      return std::nullopt;
    }
    if (available == 0) return std::nullopt;
    DWORD got = 0;
    if (!api().readData(request, buf.data(), std::min<DWORD>(available, buf.size()), &got)) {
      r.readError = lastFailure(req, deadline);
      return std::nullopt;
    }
    if (got == 0) return std::nullopt;
    if (got > req.maxBody - received) return base::Error{tooLargeText(req.maxBody)};
    received += got;
    if (req.sink) {
      // A download handed on as it arrives, never held here.
      if (base::Err err = req.sink(std::string_view(buf.data(), got)); err.failed()) {
        r.readError = err;
        return std::nullopt;
      }
    } else {
      r.body.append(buf.data(), got);
    }
    if (req.progress) req.progress(received, total);
  }
}

// The issuer of the server's certificate on a request whose connection
// has been made, its values one a line as WinHTTP gives them, joined by
// ", "; empty when WinHTTP gives none. WinHTTP allocates the strings; they
// are freed here.
std::string serverIssuer(HINTERNET request) {
  WINHTTP_CERTIFICATE_INFO info{};
  DWORD size = sizeof info;
  if (!api().queryOption(request, WINHTTP_OPTION_SECURITY_CERTIFICATE_STRUCT, &info, &size))
    return "";
  std::string issuer = info.lpszIssuerInfo ? narrow(info.lpszIssuerInfo) : "";
  // The two names are the caller's to free; the other strings are unused.
  for (LPWSTR s : {info.lpszSubjectInfo, info.lpszIssuerInfo}) {
    if (s) LocalFree(s);
  }
  std::string out;
  for (std::string_view rest = issuer; !rest.empty();) {
    size_t end = rest.find_first_of("\r\n");
    std::string_view value = base::trimBytes(rest.substr(0, end), " \t");
    if (!value.empty()) out += (out.empty() ? "" : ", ") + std::string(value);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return out.substr(0, 256);
}

// A session with the system's proxy settings: those of the user, or before
// Windows 8.1 those of WinHTTP itself; or, `direct`, without a proxy.
HINTERNET openSession(const wchar_t* agent, bool direct) {
  if (direct)
    return api().open(agent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                      WINHTTP_NO_PROXY_BYPASS, 0);
  HINTERNET s = api().open(agent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, 0);
  if (s) return s;
  return api().open(agent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                    WINHTTP_NO_PROXY_BYPASS, 0);
}

}  // namespace

base::Result<HopReply> exchange(const Hop& hop, const HTTPRequest& request,
                                SteadyClock::time_point deadline) {
  if (!winHTTP()) return base::Error{"cannot load winhttp.dll: " + errorText(GetLastError())};
  std::wstring agent;
  std::vector<std::wstring> headers;
  for (const auto& [name, value] : hop.headers) {
    if (base::equalFold(name, "User-Agent")) {
      agent = widen(value);
    } else {
      headers.push_back(widen(name + ": " + value));
    }
  }
  Handle session(openSession(agent.empty() ? nullptr : agent.c_str(),
                             request.handshakeOnly && request.direct));
  if (!session.get()) return lastFailure(request, deadline);
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  api().setOption(session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);

  const URL& u = hop.parsed;
  Handle connection(
      api().connect(session.get(), widen(u.host).c_str(), static_cast<INTERNET_PORT>(u.port), 0));
  if (!connection.get()) return lastFailure(request, deadline);
  Handle req(api().openRequest(connection.get(), widen(hop.method).c_str(), widen(u.target).c_str(),
                               nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                               u.secure() ? WINHTTP_FLAG_SECURE : 0));
  if (!req.get()) return lastFailure(request, deadline);
  DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
  api().setOption(req.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
  for (const std::wstring& h : headers) {
    if (!api().addRequestHeaders(req.get(), h.c_str(), static_cast<DWORD>(-1),
                                 WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
      return lastFailure(request, deadline);
  }

  if (request.handshakeOnly) {
    // The certificate is looked at, not trusted: nothing that matters is
    // sent (http.cpp has left a bare HEAD /).
    DWORD ignore = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                   SECURITY_FLAG_IGNORE_CERT_DATE_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    api().setOption(req.get(), WINHTTP_OPTION_SECURITY_FLAGS, &ignore, sizeof ignore);
  }

  DWORD length = hop.sendBody ? static_cast<DWORD>(hop.body.size()) : 0;
  void* data = length ? const_cast<char*>(hop.body.data()) : WINHTTP_NO_REQUEST_DATA;
  if (!limitSteps(req.get(), deadline)) return base::Error{timeoutText(request.timeout)};
  if (!api().sendRequest(req.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, length, length, 0))
    return lastFailure(request, deadline);
  HopReply reply;
  if (request.handshakeOnly) {
    // The handshake is done once the request is sent; its reply is not
    // waited for.
    reply.response.issuer = serverIssuer(req.get());
    return reply;
  }
  if (!limitSteps(req.get(), deadline)) return base::Error{timeoutText(request.timeout)};
  if (!api().receiveResponse(req.get(), nullptr)) return lastFailure(request, deadline);

  DWORD status = 0, size = sizeof status;
  if (!api().queryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return lastFailure(request, deadline);
  reply.response.status = static_cast<int>(status);
  reply.location = header(req.get(), WINHTTP_QUERY_LOCATION);
  reply.response.date = header(req.get(), WINHTTP_QUERY_DATE).substr(0, 64);
  if (request.issuer) reply.response.issuer = serverIssuer(req.get());
  if (!isRedirect(reply.response.status, reply.location)) {
    if (base::Err tooLarge = readBody(req.get(), hop, request, deadline, reply.response);
        tooLarge.failed())
      return *tooLarge;
  }
  return reply;
}

}  // namespace platform
