// A throwaway Ed25519 key pair for tests that need signatures.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>

#include "core/text/base64.h"
#include "core/text/sha256.h"

namespace velmoria::testing {

// Holds an OpenSSL Ed25519 private key, newly generated or built from a seed, signs messages with
// it and gives out the public half in several forms. The same seed yields the same key and, as
// Ed25519 is deterministic, the same signatures.
class Ed25519Signer {
 public:
  Ed25519Signer() {
    EVP_PKEY* key = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                     &EVP_PKEY_CTX_free);
    EVP_PKEY_keygen_init(ctx.get());
    EVP_PKEY_keygen(ctx.get(), &key);
    // key_ takes ownership here and frees the key with the signer.
    key_.reset(key);
  }
  // Loads a key from its 32-byte seed.
  explicit Ed25519Signer(std::string_view seed)
      : key_(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                          reinterpret_cast<const unsigned char*>(seed.data()), seed.size()),
             &EVP_PKEY_free) {}

  std::string public_raw() const {
    std::string out(32, '\0');
    // OpenSSL reads len as the buffer size and writes back the length used; a raw public key is 32
    // bytes.
    std::size_t len = out.size();
    EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(out.data()), &len);
    return out;
  }
  std::string public_base64() const { return text::base64_encode(public_raw()); }
  // Hashes the raw 32 bytes, not their base64 text, and keeps 16 hex digits, which is the first 8
  // bytes of the digest.
  std::string key_id() const { return text::sha256_hex(public_raw()).substr(0, 16); }

  std::string sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest argument must be null: Ed25519 does its own hashing and signs the message in one
    // call.
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
    std::string sig(64, '\0');
    std::size_t len = sig.size();
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    return sig;
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
};

}  // namespace velmoria::testing
