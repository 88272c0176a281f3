// A tool server whose start fails with an error that quotes its secrets, and what a member may
// read of that failure.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "mcp_host/registry.h"
#include "mcp_host/start_failure_text.h"

namespace velmoria::mcp_host {

// A server whose `initialize` fails with an error that quotes what it holds: a key, a bearer
// token, the values of its own environment (one a plain word no rule knows for a secret, also
// upper-cased, \u-escaped, percent-encoded and inside a Basic credential), and the text of
// `tail_file` (an OpenPGP private key of 68 KB) before its last words.
struct QuotingServer {
  static constexpr std::string_view kKey = "sk-ant-api03-Zq9vX2mK7pL4nR8tY1wE5uI3oA6sD0fGhJkLzXcVbNm1234567890abcdefQWERTYuiop";
  static constexpr std::string_view kBearer = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U";
  static constexpr std::string_view kPemLine = "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7VJTUt9Us8cKj";
  std::map<std::string, std::string> env = {{"VAULT_WORDS", "correcthorsebattery"},
                                            {"VAULT_USER", "ann.lovelace"},
                                            {"VAULT_TOKEN", "tok-3f9a7c21e8b4"}};
  // The plain word's other spellings, as the server writes them.
  static constexpr std::string_view kWordsUpper = "CORRECTHORSEBATTERY";
  static constexpr std::string_view kWordsEscaped =
      R"(\\u0063\\u006f\\u0072\\u0072\\u0065\\u0063\\u0074\\u0068\\u006f\\u0072\\u0073\\u0065\\u0062\\u0061\\u0074\\u0074\\u0065\\u0072\\u0079)";
  static constexpr std::string_view kWordsPercent = "%63%6F%72%72%65%63%74%68%6F%72%73%65%62%61%74%74%65%72%79";
  static constexpr std::string_view kWordsBasic = "YW5uOmNvcnJlY3Rob3JzZWJhdHRlcnk=";
  std::vector<std::string> secrets() const {
    return {std::string(kKey),        std::string(kBearer),  std::string(kPemLine),     "correcthorsebattery",
            "ann.lovelace",           "tok-3f9a7c21e8b4",    std::string(kWordsUpper),  R"(\u0063\u006f\u0072)",
            std::string(kWordsPercent), std::string(kWordsBasic)};
  }
  McpConfig config(std::string name, const std::filesystem::path& tail_file) const {
    std::string pem = "-----BEGIN PGP PRIVATE KEY BLOCK-----\\n\\n";
    while (pem.size() < (68u << 10)) pem += std::string(kPemLine) + "\\n";
    pem += "-----END PGP PRIVATE KEY BLOCK-----";
    std::ofstream(tail_file) << pem;
    McpConfig c;
    c.name = std::move(name);
    c.command = "/bin/sh";
    c.args = {"-c",
              "read -r line; printf '{\"jsonrpc\":\"2.0\",\"id\":1,\"error\":{\"code\":-32000,\"message\":\"the vault "
              "refused %s (user %s, token %s) with Authorization: Bearer " + std::string(kBearer) + " and key " +
                  std::string(kKey) + " (also %s %s %s %s) and ' \"$VAULT_WORDS\" \"$VAULT_USER\" \"$VAULT_TOKEN\" '" +
                  std::string(kWordsUpper) + "' '" + std::string(kWordsEscaped) + "' '" + std::string(kWordsPercent) +
                  "' '" + std::string(kWordsBasic) + "'; cat \"$0\"; printf ' "
                  "so nothing started\"}}\\n'; sleep 5",
              tail_file.string()};
    c.env = env;
    return c;
  }
  // The failure as a member may read it: the reason and the words after the key, nothing secret.
  void expect_shown(const std::optional<std::string>& error, std::string_view where) const {
    SCOPED_TRACE(where);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->starts_with("mcp error: ")) << error->substr(0, 200);
    EXPECT_NE(error->find("the vault refused [redacted]"), std::string::npos) << error->substr(0, 400);
    EXPECT_TRUE(error->ends_with(" so nothing started")) << error->substr(0, 400);
    EXPECT_LE(error->size(), kMaxStartFailureBytes + 16);
    for (const auto& secret : secrets()) EXPECT_EQ(error->find(secret), std::string::npos) << secret;
  }
};

}  // namespace velmoria::mcp_host
