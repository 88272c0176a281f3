// Keys as a provider echoes them back in an error's message, each in a shape the shared redaction
// table knows whole or after a name that surely means a secret: the cases of a key standing
// across a cut, where no part of it may stay.
#pragma once

#include <string>
#include <vector>

namespace velmoria::testing {

struct EchoedSecret {
  const char* what;
  std::string lead;    // words before it that stay (a scheme's name), may be empty
  std::string secret;  // the value, none of whose parts may stay
};

inline const std::vector<EchoedSecret>& echoed_secrets() {
  static const std::vector<EchoedSecret> secrets{
      {"a Hugging Face token", "", "hf_Zq9vX2mK7pL4nR8tY1wE5uI3oA6sD0fG"},
      {"a bearer token", "Bearer ", "tOkEnAbCdEfGhIjKlMnOpQrStUvWxYz"},
      {"an AWS secret", "", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"},
      {"an AWS key id", "", "AKIAIOSFODNN7EXAMPLE"},
      {"a Linear key", "", "lin_api_Zq9vX2mK7pL4nR8tY1wE5uI3oA6s"},
      {"an OpenAI project key", "", "sk-proj-4fJ9aK2mQ7xZ1vB8nC3dE6fG"},
      // Words only: only the name before them tells.
      {"a bearer of letters only", "Bearer ", "sunshinedays"},
      {"a basic credential of words", "Authorization: Basic ", "sunshineday"},
      {"a password of plain words", "password=", "correcthorsebattery"},
  };
  return secrets;
}

}  // namespace velmoria::testing
