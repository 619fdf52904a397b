// One HTTP exchange through libcurl (with OpenSSL). Redirects are followed
// by http.cpp, so that both systems share one set of rules.
#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "base/credentials.h"
#include "base/text.h"
#include "platform/env.h"
#include "platform/http_exchange.h"
#include "platform/memory.h"

namespace platform {

namespace {

struct Transfer {
  const HTTPRequest* request = nullptr;
  HopReply reply;
  std::optional<std::uint64_t> contentLength;
  bool headersDone = false;  // the headers of a final (not 1xx) reply have arrived
  bool skipBody = false;     // the reply is a redirect that will be followed
  bool noBody = false;       // a HEAD request: the length announced has no body behind it
  bool tooLarge = false;     // the body is longer than maxBody
  std::uint64_t sunk = 0;    // the body's bytes handed to request->sink
  base::Err sinkError;       // what request->sink refused
};

// A header line's value without the blanks around it and the line end.
std::string_view trim(std::string_view s) { return base::trimBytes(s, " \t\r\n"); }

// Each header line of each reply, the status line first and an empty line last.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  size_t len = size * count;
  std::string_view line(data, len);
  if (base::startsWithFold(line, "HTTP/")) {
    // A new reply (after a 1xx one): "HTTP/1.1 200 OK", "HTTP/2 200".
    size_t sp = line.find(' ');
    t.reply.response.status =
        sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
    t.reply.location.clear();
    t.reply.response.date.clear();
    t.contentLength.reset();
  } else if (base::startsWithFold(line, "Location:")) {
    t.reply.location = trim(line.substr(9));
  } else if (base::startsWithFold(line, "Date:")) {
    t.reply.response.date = trim(line.substr(5).substr(0, 64));
  } else if (base::startsWithFold(line, "Content-Length:")) {
    t.contentLength = parseContentLength(trim(line.substr(15)));
  } else if (trim(line).empty() && t.reply.response.status >= 200) {
    t.headersDone = true;
    t.skipBody = isRedirect(t.reply.response.status, t.reply.location);
    // A body announced longer than the limit is refused before it comes.
    if (!t.skipBody && !t.noBody && t.contentLength && *t.contentLength > t.request->maxBody) {
      t.tooLarge = true;
      return 0;  // ends the transfer
    }
  }
  return len;
}

// The body handed on to request->sink as it arrives, through the limit.
size_t toSink(Transfer& t, const char* data, size_t len) {
  if (len > t.request->maxBody - t.sunk) {
    t.tooLarge = true;
    return CURL_WRITEFUNC_ERROR;  // ends the transfer
  }
  if (base::Err err = t.request->sink(std::string_view(data, len)); err.failed()) {
    t.sinkError = err;
    return CURL_WRITEFUNC_ERROR;
  }
  t.sunk += len;
  if (t.request->progress) t.request->progress(t.sunk, progressTotal(t.contentLength));
  return len;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  Transfer& t = *static_cast<Transfer*>(user);
  size_t len = size * count;
  if (t.skipBody) return len;
  if (t.request->sink) return toSink(t, data, len);
  std::string& body = t.reply.response.body;
  if (len > t.request->maxBody - body.size()) {
    t.tooLarge = true;
    return CURL_WRITEFUNC_ERROR;  // ends the transfer
  }
  // The announced length (at most maxBody, as onHeader saw to) is set aside
  // at once, so that a large body is not copied and grown piece by piece.
  if (body.empty() && t.contentLength && *t.contentLength > 0) {
    body.reserve(static_cast<size_t>(*t.contentLength));
    adviseLargeBuffer(&body[0], body.capacity());
  }
  body.append(data, len);
  if (t.request->progress) t.request->progress(body.size(), progressTotal(t.contentLength));
  return len;
}

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

void globalInit() {
  static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)done;
}

bool hasHeader(const Hop& hop, std::string_view name) {
  for (const auto& h : hop.headers) {
    if (h.first.size() == name.size() && base::startsWithFold(h.first, name)) return true;
  }
  return false;
}

// libcurl quotes a proxy URL it cannot use whole, user and password
// included; those are shown nowhere.
std::string proxyHidden(const std::string& text) {
  return base::hideCredentials(
      text, {envOr("https_proxy"), envOr("HTTPS_PROXY"), envOr("all_proxy"), envOr("ALL_PROXY"),
             envOr("http_proxy"), envOr("HTTP_PROXY")});
}

// The values of an issuer as OpenSSL writes it for libcurl's certificate
// information ("C=US; O=Example Org; CN=Example CA"), joined by ", ".
std::string issuerValues(std::string_view name) {
  std::string out;
  while (!name.empty()) {
    size_t end = name.find("; ");
    std::string_view part = name.substr(0, end);
    size_t eq = part.find('=');
    if (!out.empty()) out += ", ";
    out += trim(eq == std::string_view::npos ? part : part.substr(eq + 1));
    name = end == std::string_view::npos ? std::string_view() : name.substr(end + 2);
  }
  return out.substr(0, 256);
}

// The issuer of the server's certificate, the first of the chain that
// libcurl gathered; empty when it gathered none.
std::string serverIssuer(CURL* h) {
  curl_certinfo* info = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_CERTINFO, &info) != CURLE_OK || !info || info->num_of_certs < 1)
    return "";
  for (const curl_slist* field = info->certinfo[0]; field; field = field->next) {
    std::string_view line(field->data);
    if (base::startsWithFold(line, "Issuer:")) return issuerValues(line.substr(7));
  }
  return "";
}

std::string failureText(CURL* h, CURLcode rc, const char* detail, const HTTPRequest& request) {
  if (rc == CURLE_OPERATION_TIMEDOUT) return timeoutText(request.timeout);
  long osErrno = 0;
  curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
  if (rc == CURLE_COULDNT_CONNECT && osErrno == ECONNREFUSED) return "connection refused";
  if (detail[0]) return proxyHidden(detail);
  return curl_easy_strerror(rc);
}

}  // namespace

base::Result<HopReply> exchange(const Hop& hop, const HTTPRequest& request,
                                SteadyClock::time_point deadline) {
  globalInit();
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return base::Error{"cannot start libcurl"};
  CURL* h = handle.get();

  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto addHeader = [&](const std::string& line) {
    // The list's head, which is the first line's: later lines keep it.
    curl_slist* l = curl_slist_append(headers.get(), line.c_str());
    if (l && !headers) headers.reset(l);
  };
  for (const auto& [name, value] : hop.headers) addHeader(name + ": " + value);
  // No headers of libcurl's own choosing beyond the usual ones.
  addHeader("Expect:");
  if (hop.sendBody && !hasHeader(hop, "Content-Type")) addHeader("Content-Type:");

  Transfer t;
  t.request = &request;
  t.noBody = hop.method == "HEAD" && !hop.sendBody;
  char detail[CURL_ERROR_SIZE] = {0};
  long remaining = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count());

  curl_easy_setopt(h, CURLOPT_URL, hop.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // A proxy's answer to CONNECT is not the server's reply: only the
  // server's headers reach onHeader.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, std::max(remaining, 1L));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file)
    curl_easy_setopt(h, CURLOPT_CAINFO, file);
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir)
    curl_easy_setopt(h, CURLOPT_CAPATH, dir);

  if (request.issuer || request.handshakeOnly) curl_easy_setopt(h, CURLOPT_CERTINFO, 1L);
  if (request.handshakeOnly) {
    // The connection and TLS, and nothing sent over them.
    curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    if (request.direct) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  }

  if (hop.method == "GET" && !hop.sendBody) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (hop.method == "HEAD" && !hop.sendBody) {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    if (hop.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    if (hop.sendBody) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, hop.body.data());
    }
  }

  CURLcode rc = curl_easy_perform(h);
  if (t.tooLarge) return base::Error{tooLargeText(request.maxBody)};
  if (t.sinkError.failed()) {
    t.reply.response.readError = t.sinkError;
    return std::move(t.reply);
  }
  if (request.issuer || request.handshakeOnly) t.reply.response.issuer = serverIssuer(h);
  if (rc == CURLE_OK) return std::move(t.reply);
  std::string reason = failureText(h, rc, detail, request);
  if (t.headersDone) {
    // The reply arrived; what failed is reading its body.
    t.reply.response.readError = base::Error{reason};
    return std::move(t.reply);
  }
  return base::Error{reason};
}

}  // namespace platform
