// The API's JSON of exchanges, and HAR.
#include "inspect/entry_json.h"

#include <cstdio>

#include "base/base64.h"
#include "inspect/decode.h"

namespace inspect {

namespace {

// The civil date of a count of days since 1970-01-01 (proleptic Gregorian).
void civil(long long days, long long& y, unsigned& m, unsigned& d) {
  // Counts days from 0000-03-01 instead, so that a leap day is the last day of its year and shifts
  // no month after it. For 2000-02-29, day 11016, this gives 730484, then era 4, doe 146096, yoe
  // 399, doy 365 and mp 11, which is day 29 of month 2.
  days += 719468;
  // An era is 400 years, 146097 days. The subtraction makes the division round down for days
  // before the shifted origin as well, so doe stays within 0 to 146096.
  long long era = (days >= 0 ? days : days - 146096) / 146097;
  auto doe = static_cast<unsigned>(days - era * 146097);
  // Takes the leap days out before dividing by 365; without that the last days of a long run of
  // years would land in the next one.
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<long long>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0; five of them in a row, 31, 30, 31, 30 and 31 days, make 153.
  unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the year that began the March before, so the calendar year is
  // one more.
  if (m <= 2) ++y;
}

// Goes through whole microseconds to keep three decimals: 12345 microseconds give 12.345.
double millis(std::chrono::steady_clock::duration d) {
  return double(std::chrono::duration_cast<std::chrono::microseconds>(d).count()) / 1000.0;
}

// Until a status is known the time runs on, so two calls for the same open exchange differ. An
// upgraded connection has a status but is not done: it shows its time up to the 101 until it
// closes.
std::chrono::steady_clock::duration durationOf(const Exchange& e) {
  if (e.done || e.status != 0) return e.duration;
  return std::chrono::steady_clock::now() - e.startedSteady;
}

std::string versionText(int v) { return v == 10 ? "HTTP/1.0" : "HTTP/1.1"; }

// Returns a reference, hence the static mask; otherwise the result refers into `h` and lasts no
// longer than it does.
const std::string& shownValue(const Header& h, bool reveal) {
  static const std::string masked = kMasked;
  return !reveal && maskedHeader(h.first) ? masked : h.second;
}

void writeMessage(json::Writer& w, const Message& m, bool reveal) {
  w.beginObject().key("headers").beginArray();
  for (const Header& h : m.headers)
    w.beginArray().string(h.first).string(shownValue(h, reveal)).endArray();
  w.endArray();
  w.key("body_size").integer(static_cast<std::int64_t>(m.bodySize));
  w.key("body_base64").string(base::base64Encode(m.body));
  w.key("body_truncated").boolean(m.bodySize > m.body.size());
  w.key("complete").boolean(m.complete);
  std::optional<std::string> decoded = decodedBody(m);
  w.key("decoded_base64");
  if (decoded) {
    w.string(base::base64Encode(*decoded));
  } else {
    w.null();
  }
  w.endObject();
}

void nameValues(json::Writer& w, const std::vector<Header>& headers, bool reveal) {
  w.beginArray();
  for (const Header& h : headers)
    w.beginObject()
        .key("name")
        .string(h.first)
        .key("value")
        .string(shownValue(h, reveal))
        .endObject();
  w.endArray();
}

// The query's name=value pairs as they stand in the path (not decoded).
std::vector<Header> queryOf(const std::string& path) {
  std::vector<Header> out;
  size_t q = path.find('?');
  if (q == std::string::npos) return out;
  std::string query = path.substr(q + 1);
  size_t start = 0;
  // With "a=1&" start ends up equal to the size: the part is then empty and skipped, and the loop
  // ends as no '&' is found.
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    std::string part =
        query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (!part.empty()) {
      size_t eq = part.find('=');
      // The first '=' splits, so "k=a=b" gives k and "a=b"; a part without one becomes a name with
      // an empty value.
      out.emplace_back(part.substr(0, eq), eq == std::string::npos ? "" : part.substr(eq + 1));
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return out;
}

// The body as HAR text: itself when it is UTF-8 text, else base64.
void harText(json::Writer& w, const Message& m) {
  w.key("text").string(base::base64Encode(m.body));
  w.key("encoding").string("base64");
}

}  // namespace

bool maskedHeader(const std::string& name) {
  return sameName(name, "Authorization") || sameName(name, "Cookie") ||
         sameName(name, "Set-Cookie") || sameName(name, "Proxy-Authorization");
}

std::string rfc3339(std::chrono::system_clock::time_point t) {
  long long ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  // Rounds down for times before 1970 too: -1 ms gives day -1 and 86399999 ms within it, so
  // 1969-12-31T23:59:59.999Z. Plain division would give day 0 and a negative time of day.
  long long days = (ms >= 0 ? ms : ms - 86399999) / 86400000;
  long long inDay = ms - days * 86400000;
  long long y;
  unsigned mo, d;
  civil(days, y, mo, d);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", y, mo, d,
                inDay / 3600000, inDay / 60000 % 60, inDay / 1000 % 60, inDay % 1000);
  return buf;
}

void writeEntry(json::Writer& w, const Exchange& e, bool reveal) {
  w.beginObject();
  // Ids are 64-bit and go out as strings, so a reader that keeps numbers as doubles does not round
  // those above 2^53.
  w.key("id").string(std::to_string(e.id));
  w.key("replay_of");
  if (e.replayOf) {
    w.string(std::to_string(e.replayOf));
  } else {
    w.null();
  }
  w.key("started").string(rfc3339(e.started));
  w.key("duration_ms").number(millis(durationOf(e)));
  w.key("method").string(e.method);
  w.key("path").string(e.path);
  w.key("http_version").string(versionText(e.version));
  w.key("status");
  if (e.status) {
    w.integer(e.status);
  } else {
    w.null();
  }
  w.key("reason").string(e.reason);
  w.key("remote");
  if (e.remote.empty()) {
    w.null();
  } else {
    w.string(e.remote);
  }
  w.key("done").boolean(e.done);
  w.key("websocket").boolean(e.websocket);
  w.key("bytes_up").integer(static_cast<std::int64_t>(e.bytesUp));
  w.key("bytes_down").integer(static_cast<std::int64_t>(e.bytesDown));
  // The recorder empties raw and clears rawWhole when a request outgrows its limit; such an
  // exchange can be shown but not replayed.
  w.key("replayable").boolean(e.rawWhole && !e.raw.empty());
  w.key("error");
  if (e.error.empty()) {
    w.null();
  } else {
    w.string(e.error);
  }
  w.key("request");
  writeMessage(w, e.request, reveal);
  w.key("response");
  writeMessage(w, e.response, reveal);
  w.endObject();
}

std::string entryJSON(const Exchange& e, bool reveal) {
  json::Writer w;
  writeEntry(w, e, reveal);
  return w.str();
}

std::string listJSON(const std::vector<std::shared_ptr<const Exchange>>& list, bool reveal) {
  json::Writer w;
  w.beginObject().key("requests").beginArray();
  for (const auto& e : list) writeEntry(w, *e, reveal);
  w.endArray().endObject();
  return w.str();
}

std::string harJSON(const std::vector<std::shared_ptr<const Exchange>>& list, bool reveal,
                    const std::string& creatorVersion) {
  json::Writer w;
  w.beginObject().key("log").beginObject();
  w.key("version").string("1.2");
  w.key("creator")
      .beginObject()
      .key("name")
      .string("qv")
      .key("version")
      .string(creatorVersion)
      .endObject();
  w.key("pages").beginArray().endArray();
  w.key("entries").beginArray();
  // The list comes newest first, so walking it backwards gives the log's oldest-first order.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    const Exchange& e = **it;
    // Taken once, because durationOf() reads the clock for an open exchange and "time" must equal
    // the "wait" below.
    double time = millis(durationOf(e));
    w.beginObject();
    w.key("startedDateTime").string(rfc3339(e.started));
    w.key("time").number(time);
    w.key("request").beginObject();
    w.key("method").string(e.method);
    std::string host = headerValue(e.request.headers, "Host");
    w.key("url").string("http://" + (host.empty() ? std::string("localhost") : host) + e.path);
    w.key("httpVersion").string(versionText(e.version));
    w.key("cookies").beginArray().endArray();
    w.key("headers");
    nameValues(w, e.request.headers, reveal);
    w.key("queryString");
    // Revealed whatever `reveal` says: these are query parameters, and one that happens to be
    // called "cookie" is no header to mask.
    nameValues(w, queryOf(e.path), true);
    if (e.request.bodySize > 0) {
      std::string type = headerValue(e.request.headers, "Content-Type");
      w.key("postData").beginObject().key("mimeType").string(type);
      harText(w, e.request);
      w.endObject();
    }
    // In HAR, -1 says that the size is not known.
    w.key("headersSize").integer(-1);
    w.key("bodySize").integer(static_cast<std::int64_t>(e.request.bodySize));
    w.endObject();
    w.key("response").beginObject();
    // Stays 0 while no response came, where writeEntry() writes null.
    w.key("status").integer(e.status);
    w.key("statusText").string(e.reason);
    w.key("httpVersion").string(versionText(e.version));
    w.key("cookies").beginArray().endArray();
    w.key("headers");
    nameValues(w, e.response.headers, reveal);
    w.key("content").beginObject();
    // The size of the body seen, which can exceed what "text" holds since that has at most
    // kMaxBody bytes.
    w.key("size").integer(static_cast<std::int64_t>(e.response.bodySize));
    w.key("mimeType").string(headerValue(e.response.headers, "Content-Type"));
    harText(w, e.response);
    w.endObject();
    w.key("redirectURL").string(headerValue(e.response.headers, "Location"));
    w.key("headersSize").integer(-1);
    w.key("bodySize").integer(static_cast<std::int64_t>(e.response.bodySize));
    w.endObject();
    w.key("cache").beginObject().endObject();
    // Just the total is measured, so it all goes under "wait" and the three phases still add up to
    // "time".
    w.key("timings")
        .beginObject()
        .key("send")
        .number(0)
        .key("wait")
        .number(time)
        .key("receive")
        .number(0)
        .endObject();
    if (e.replayOf) w.key("comment").string("replay of " + std::to_string(e.replayOf));
    w.endObject();
  }
  w.endArray().endObject().endObject();
  return w.str();
}

}  // namespace inspect
