// The service's reply records and the refusal of a request.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "api/json.h"

struct account {
  std::string ID;
  std::string Email;
  bool Anonymous = false;
};

struct plan {
  bool Paid = false;
};

struct frpServer {
  std::string ServerAddr;
  std::int64_t ServerPort = 0;
  std::string Protocol;
  std::string AuthToken;
  std::string User;
};

// GET /api/v1/me
struct me {
  account Account;
  plan Plan;
  std::map<std::string, json::Value> Limits;  // numbers held as doubles
  std::map<std::string, json::Value> Usage;
  frpServer Frp;
};

// POST /api/v1/names
struct nameResp {
  std::string Name;
  std::string URL;
  std::string Kind;  // "random" marks a name picked at random
};

// POST /api/v1/anonymous, and anonymous.json
struct anonKey {
  std::string APIKey;
  std::string ClaimURL;
  std::int64_t ExpiresAt = 0;  // Unix seconds
  std::string BaseURL;         // set by the program, never by the service
};

// Reading each record from its JSON object.
void readRecord(json::Fields& f, me& out);
void readRecord(json::Fields& f, nameResp& out);
void readRecord(json::Fields& f, anonKey& out);

// anonymous.json: compact, all four keys in order.
std::string encodeAnonKey(const anonKey& k);
