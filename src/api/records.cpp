// The JSON keys of the service's records.
#include "api/records.h"

void readRecord(json::Fields& f, me& out) {
  json::Fields acc = f.object("account");
  acc.text("id", out.Account.ID);
  acc.text("email", out.Account.Email);
  acc.boolean("anonymous", out.Account.Anonymous);
  f.object("plan").boolean("paid", out.Plan.Paid);
  f.valueMap("limits", out.Limits);
  f.valueMap("usage", out.Usage);
  json::Fields frp = f.object("frp");
  frp.text("server_addr", out.Frp.ServerAddr);
  frp.integer("server_port", out.Frp.ServerPort);
  frp.text("protocol", out.Frp.Protocol);
  frp.text("auth_token", out.Frp.AuthToken);
  frp.text("user", out.Frp.User);
}

void readRecord(json::Fields& f, nameResp& out) {
  f.text("name", out.Name);
  f.text("url", out.URL);
  f.text("kind", out.Kind);
}

void readRecord(json::Fields& f, anonKey& out) {
  f.text("api_key", out.APIKey);
  f.text("claim_url", out.ClaimURL);
  f.integer("expires_at", out.ExpiresAt);
  f.text("base_url", out.BaseURL);
}

std::string encodeAnonKey(const anonKey& k) {
  json::Writer w;
  w.beginObject();
  w.key("api_key").string(k.APIKey);
  w.key("claim_url").string(k.ClaimURL);
  w.key("expires_at").integer(k.ExpiresAt);
  w.key("base_url").string(k.BaseURL);
  w.endObject();
  return w.str();
}
