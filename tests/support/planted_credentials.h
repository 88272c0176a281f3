// Credentials the fault sweep plants in the failing services' error bodies (a gateway's page that
// echoes the request's headers, a provider's refusal that quotes the key it was sent), each in a
// shape the shared redaction table knows. None may reach a reply, a log line or a stored file.
#pragma once

#include <string>
#include <string_view>

namespace velmoria::testing {

struct PlantedCredential {
  std::string_view name;  // how a finding names it, so that a failing test does not show it
  std::string_view value;
};

inline constexpr PlantedCredential kPlantedCredentials[] = {
    {"project API key", "sk-proj-4fJ9aK2mQ7xZ1vB8"},
    {"AWS secret key", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"},
    {"Google access token", "ya29.a0AfH6SMBx3kQ"},
    {"Google API key", "AIzaSyD3fG7hK2mQ7xZ1"},
    {"GitHub token", "ghp_4fJ9aK2mQ7xZ1vB8"},
    {"Slack token", "xoxb-1234-abcd"},
};

// The sentence a failing service's body carries: every planted credential, as a careless
// upstream quotes what it was sent.
inline std::string planted_credential_words() {
  // No header name: the table hides a whole header line, which would hide what follows it too.
  std::string words = "upstream refused the request: key ";
  words += kPlantedCredentials[0].value;
  words += " secret ";
  words += kPlantedCredentials[1].value;
  words += " google ";
  words += kPlantedCredentials[3].value;
  words += " github ";
  words += kPlantedCredentials[4].value;
  words += " slack ";
  words += kPlantedCredentials[5].value;
  words += " sent as Bearer ";
  words += kPlantedCredentials[2].value;
  return words;
}

// A gateway's 500 page with them.
inline std::string planted_credential_page() {
  return "<html><body><h1>500 Internal Server Error</h1><p>" + planted_credential_words() + "</p></body></html>";
}

// A provider's JSON refusal with them in its message, and an upstream's body inside that.
inline std::string planted_credential_body() {
  return R"({"type":"error","error":{"type":"api_error","message":")" + planted_credential_words() +
         R"( {\"error\":{\"message\":\"upstream echo )" + std::string(kPlantedCredentials[0].value) + R"(\"}}"}})";
}

}  // namespace velmoria::testing
