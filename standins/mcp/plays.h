// What the scripted tool server answers, apart from how it is carried: the catalog, the tools and
// the scenarios' misbehaviour, for the stdio loop and the HTTP endpoint alike.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace velmoria::standin::mcp {

struct Play {
  std::string scenario = "ok";
  std::size_t tools = 0;       // extra generated tools ("tool-0001", …) in the catalog
  std::size_t page_size = 0;   // tools per tools/list page; 0: one page
  // The meeting-notes profile: what `get_account_info` answers now (asked once per call, so a
  // test can change the account between calls). Unset: kGranolaAccount.
  std::function<std::string()> granola_account;
};

inline constexpr const char* kGranolaAccount =
    R"({"account":{"id":"acct-standin-1","email":"member@example.test"},"workspace":{"id":"notes-ws-1","name":"Standin"}})";

// The document and meeting-notes profiles answer only this bearer over HTTP (401 otherwise).
inline constexpr const char* kProfileToken = "standin-token";
bool is_profile(const std::string& scenario);

// The messages one request is answered with, in order; `emit` sends each one (a line on stdio, an
// event on HTTP). `emit` answers false once nobody listens, which ends a long answer early.
using Emit = std::function<bool(const Json& message)>;

// Answers one parsed request or notification as the play says. Scenarios that misbehave at the
// transport level (garbage, floods, exits) are the carriers' business; see main.cpp.
void answer(const Play& play, const Json& request, const Emit& emit);

// The tool catalog (every page joined) of a play.
std::vector<Json> catalog(const Play& play);

}  // namespace velmoria::standin::mcp
