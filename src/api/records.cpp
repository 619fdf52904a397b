// The JSON keys of the service's records.
#include "api/records.h"

namespace api {

// Ties record fields to their JSON keys, reading through json::Fields and writing through
// json::Writer. Nested objects get a Fields of their own, and a key that is absent leaves its
// field at the default.
void readRecord(json::Fields& f, Me& out) {
  json::Fields acc = f.object("account");
  acc.text("id", out.account.id);
  acc.text("email", out.account.email);
  acc.boolean("anonymous", out.account.anonymous);
  f.object("plan").boolean("paid", out.plan.paid);
  f.valueMap("limits", out.limits);
  f.valueMap("usage", out.usage);
  json::Fields frp = f.object("frp");
  frp.text("server_addr", out.frp.serverAddr);
  frp.integer("server_port", out.frp.serverPort);
  frp.text("protocol", out.frp.protocol);
  frp.text("auth_token", out.frp.authToken);
  frp.text("user", out.frp.user);
}

void readRecord(json::Fields& f, NameResp& out) {
  f.text("name", out.name);
  f.text("url", out.url);
  f.text("kind", out.kind);
}

// Serves both the service's reply and the kept file. After a reply, anonymousKey overwrites
// baseURL with the host it asked.
void readRecord(json::Fields& f, AnonKey& out) {
  f.text("api_key", out.apiKey);
  f.text("claim_url", out.claimURL);
  f.integer("expires_at", out.expiresAt);
  f.text("base_url", out.baseURL);
}

// The order of these calls is the order of keys in the file.
std::string encodeAnonKey(const AnonKey& k) {
  json::Writer w;
  w.beginObject();
  w.key("api_key").string(k.apiKey);
  w.key("claim_url").string(k.claimURL);
  w.key("expires_at").integer(k.expiresAt);
  w.key("base_url").string(k.baseURL);
  w.endObject();
  return w.str();
}

}  // namespace api
