// The inspector's routes.
#include "inspect/api.h"

#include "inspect/access.h"
#include "inspect/entry_json.h"
#include "inspect/page.h"
#include "inspect/replay.h"
#include "json/json.h"

namespace inspect {

namespace {

Reply jsonReply(int status, std::string body) {
  return Reply{status, "application/json", std::move(body), {}};
}

Reply errorReply(int status, const std::string& message) {
  json::Writer w;
  w.beginObject().key("error").string(message).endObject();
  return jsonReply(status, w.str());
}

Asked askedOf(const Request& r) {
  return Asked{r.method, r.target, headerValue(r.headers, "Host"),
               headerValue(r.headers, "X-Qv-Secret"), headerValue(r.headers, "Cookie")};
}

std::string pathOf(const std::string& target) { return target.substr(0, target.find('?')); }

// The id in a path segment: decimal digits only.
std::uint64_t idOf(const std::string& s) {
  // Zero stands for "no id". Eighteen digits stay below 10^18, so the sum below cannot overflow 64
  // bits.
  if (s.empty() || s.size() > 18) return 0;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + std::uint64_t(c - '0');
  }
  return v;
}

// The exchanges of ?ids=1,2,3, or all of them.
std::vector<std::shared_ptr<const Exchange>> chosen(const Hub& hub, const std::string& target) {
  std::string ids = queryValue(target, "ids");
  // An empty "ids=" counts as absent and selects everything.
  if (ids.empty()) return hub.store.newestFirst();
  std::vector<std::shared_ptr<const Exchange>> out;
  // Walking the store keeps its newest-first order whatever order the ids came in. Ids that match
  // no exchange are dropped silently.
  for (const auto& e : hub.store.newestFirst()) {
    // Commas at both ends let a whole id be matched: for "11,2" the list is ",11,2,", which holds
    // ",2," but not ",1,".
    std::string list = "," + ids + ",";
    if (list.find("," + std::to_string(e->id) + ",") != std::string::npos ||
        list.find("%2C" + std::to_string(e->id) + "%2C") != std::string::npos)
      out.push_back(e);
  }
  return out;
}

Reply apiRoute(Hub& hub, const Request& r, const std::string& path) {
  // Only the exact value "1" reveals; anything else leaves the output in its hidden form.
  bool reveal = queryValue(r.target, "reveal") == "1";
  const std::string prefix = "/api/requests/";
  if (path == "/api/requests") {
    if (r.method == "GET") return jsonReply(200, listJSON(hub.store.newestFirst(), reveal));
    if (r.method == "DELETE") {
      hub.store.clear();
      return Reply{204, "", "", {}};
    }
    return errorReply(405, "GET or DELETE");
  }
  if (path == "/api/requests.har") {
    if (r.method != "GET") return errorReply(405, "GET only");
    Reply reply = jsonReply(200, harJSON(chosen(hub, r.target), reveal, hub.version));
    reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"qv.har\"");
    return reply;
  }
  if (path.compare(0, prefix.size(), prefix) != 0) return errorReply(404, "no such page");
  std::string rest = path.substr(prefix.size());
  bool isReplay = false;
  const std::string replaySuffix = "/replay";
  // The strict ">" demands at least one character before the suffix: "1/replay" becomes "1", while
  // a bare "/replay" stays as it is and then fails as an id.
  if (rest.size() > replaySuffix.size() &&
      rest.compare(rest.size() - replaySuffix.size(), replaySuffix.size(), replaySuffix) == 0) {
    rest.resize(rest.size() - replaySuffix.size());
    isReplay = true;
  }
  // The shared pointer keeps the exchange alive through the rest of this call, even if the store
  // is cleared meanwhile. A malformed id arrives here as 0 and ends in the same 404 as an unknown
  // one.
  std::shared_ptr<const Exchange> e = hub.store.find(idOf(rest));
  if (!e) return errorReply(404, "no such request");
  if (!isReplay) {
    if (r.method != "GET") return errorReply(405, "GET only");
    return jsonReply(200, entryJSON(*e, reveal));
  }
  if (r.method != "POST") return errorReply(405, "POST only");
  base::Result<std::string> bytes = replayBytes(*e, r.body);
  // The status depends on the wording of replayBytes()'s message: one containing "longer" gives
  // 409, any other 400. Rewording that message can change the status.
  if (!bytes.ok())
    return errorReply(bytes.error().msg.find("longer") != std::string::npos ? 409 : 400,
                      bytes.error().msg);
  // The third argument ties the new exchange to the one it repeats; a result of 0 means that
  // nothing was replayed.
  std::uint64_t id = replay(hub, *bytes, e->id);
  if (id == 0) return errorReply(409, "the request could not be read again");
  json::Writer w;
  w.beginObject().key("id").string(std::to_string(id)).endObject();
  return jsonReply(200, w.str());
}

}  // namespace

// The page's script sends the secret in X-Qv-Secret with its changes, and
// cannot read the HttpOnly cookie: the page carries it, in place of each
// kSecretMark. Only a request that already holds the secret gets the page,
// and no other site can read it (no CORS, and Host must be ours).
std::string pageFor(const std::string& secret) {
  std::string page(pageHTML());
  const std::string mark = kSecretMark;
  // The search resumes after the inserted secret, so the inserted text is not scanned again and
  // the loop ends even if it contained the mark.
  for (size_t at = page.find(mark); at != std::string::npos;
       at = page.find(mark, at + secret.size()))
    page.replace(at, mark.size(), secret);
  return page;
}

// Applies the same judgement as route(), so the stream is no way around the access rules. A
// request refused here gets its error from route(), which has no entry for /api/events.
bool eventStream(const Hub& hub, const Request& r) {
  return r.method == "GET" && pathOf(r.target) == "/api/events" &&
         judge(askedOf(r), hub.secret, hub.port) == Verdict::kAllow;
}

Reply route(Hub& hub, const Request& r) {
  // Judged before the path is looked at, so a caller without the secret gets the same 403 for
  // existing and unknown paths.
  Verdict v = judge(askedOf(r), hub.secret, hub.port);
  if (v == Verdict::kForbidden)
    return Reply{403,
                 "text/plain; charset=utf-8",
                 "Forbidden: open the address with its secret that qv printed.\n",
                 {}};
  if (v == Verdict::kEnter) {
    // 303 makes the browser fetch "/" with GET, which takes the secret out of the address bar.
    // From then on the cookie carries it; SameSite=Strict keeps it off requests started by other
    // sites.
    return Reply{303,
                 "",
                 "",
                 {{"Set-Cookie",
                   cookieName(hub.port) + "=" + hub.secret + "; Path=/; HttpOnly; SameSite=Strict"},
                  {"Location", "/"}}};
  }
  std::string path = pathOf(r.target);
  if (path == "/") {
    // HEAD gets the same reply as GET, body included; it is not trimmed here.
    if (r.method != "GET" && r.method != "HEAD") return errorReply(405, "GET only");
    return Reply{200, "text/html; charset=utf-8", pageFor(hub.secret), {}};
  }
  if (path.compare(0, 5, "/api/") == 0) return apiRoute(hub, r, path);
  return errorReply(404, "no such page");
}

}  // namespace inspect
