// Ed25519 signatures in the minisign file format (OpenSSL does the arithmetic): the maker signs
// each install folder's manifest and each published update manifest; the application checks them
// against the public key it was built with. Public keys are taken as the two-line public key file,
// as Base64 of that file (the form of the build setting) or as its key line alone.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace velmoria::reliability {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct SecretKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> seed{};
  PublicKey public_key() const;
};

Expected<PublicKey, std::string> read_public_key(std::string_view text);
std::string public_key_file(const PublicKey& key);

// A fresh key pair with a random key id.
SecretKey generate_secret_key();
// Our own unencrypted secret key file (kept offline by the maker; tests make their own).
std::string secret_key_file(const SecretKey& key);
Expected<SecretKey, std::string> read_secret_key(std::string_view text);

// A minisign signature file over `message` (BLAKE2b-512 prehashed), with its trusted comment.
std::string sign_message(const SecretKey& key, std::string_view message, std::string_view trusted_comment);
// Checks a signature file (or Base64 of one) over `message`: the key id, the signature and the
// signature over the trusted comment. The error says what did not hold.
Expected<void, std::string> verify_message(const PublicKey& key, std::string_view message, std::string_view signature);

}  // namespace velmoria::reliability
