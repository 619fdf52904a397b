// The service's records: what its replies hold, and anonymous.json.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "json/json.h"

namespace api {

struct Account {
  std::string id;
  std::string email;
  bool anonymous = false;
};

struct Plan {
  bool paid = false;
};

struct FrpServer {
  std::string serverAddr;
  std::int64_t serverPort = 0;
  std::string protocol;
  std::string authToken;
  std::string user;
};

// GET /api/v1/me
struct Me {
  Account account;
  Plan plan;
  std::map<std::string, json::Value> limits;  // numbers held as doubles
  std::map<std::string, json::Value> usage;
  FrpServer frp;
};

// POST /api/v1/names
struct NameResp {
  std::string name;
  std::string url;
  std::string kind;  // "random" marks a name picked at random
};

// POST /api/v1/anonymous, and anonymous.json
struct AnonKey {
  std::string apiKey;
  std::string claimURL;
  std::int64_t expiresAt = 0;  // Unix seconds
  std::string baseURL;         // set by the program, never by the service
};

// Reading each record from its JSON object.
void readRecord(json::Fields& f, Me& out);
void readRecord(json::Fields& f, NameResp& out);
void readRecord(json::Fields& f, AnonKey& out);

// anonymous.json: compact, all four keys in order.
std::string encodeAnonKey(const AnonKey& k);

}  // namespace api
