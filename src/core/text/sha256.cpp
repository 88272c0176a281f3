/*
 * Hashes bytes with SHA-256 through OpenSSL's EVP calls, in one go or in parts. Both ways share
 * one algorithm object, fetched on first use. A hasher's context is ready for data once
 * constructed and again after each finish, and a failed digest step ends in fatal().
 */
#include "core/text/sha256.h"

#include <utility>

#include <openssl/evp.h>

#include "core/error.h"
#include "core/text/hex.h"

namespace velmoria::text {
namespace {

// Fetched once: an implicit fetch on every EVP_DigestInit_ex costs a provider lookup each time.
const EVP_MD* sha256_md() {
  // Concurrent first callers wait for one fetch; the object is never freed, so contexts may refer
  // to it until the process ends.
  static const EVP_MD* md = [] {
    EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (fetched == nullptr) fatal("OpenSSL has no SHA256 implementation");
    return fetched;
  }();
  return md;
}

void init(EVP_MD_CTX* ctx) {
  if (EVP_DigestInit_ex(ctx, sha256_md(), nullptr) != 1) fatal("EVP_DigestInit_ex(SHA256) failed");
}

}  // namespace

Sha256Digest sha256(std::string_view data) {
  Sha256Digest out{};
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, sha256_md(), nullptr) != 1 || len != out.size())
    fatal("EVP_Digest(SHA256) failed");
  return out;
}

std::string sha256_hex(std::string_view data) { return hex_encode(sha256(data)); }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr) fatal("EVP_MD_CTX_new failed");
  init(ctx_);
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

// The source is left null, so its destructor frees nothing.
Sha256::Sha256(Sha256&& other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  // Without this test a self-move would free the context and then keep the dangling pointer.
  if (this != &other) {
    EVP_MD_CTX_free(ctx_);
    ctx_ = std::exchange(other.ctx_, nullptr);
  }
  return *this;
}

Sha256& Sha256::update(std::string_view data) {
  if (ctx_ == nullptr) fatal("Sha256::update on a moved-from hasher");
  // Parts join without a boundary: "ab" then "c" hashes as "abc".
  if (EVP_DigestUpdate(ctx_, data.data(), data.size()) != 1) fatal("EVP_DigestUpdate(SHA256) failed");
  return *this;
}

Sha256& Sha256::update(std::span<const std::uint8_t> data) {
  return update(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

Sha256Digest Sha256::finish() {
  if (ctx_ == nullptr) fatal("Sha256::finish on a moved-from hasher");
  Sha256Digest out{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx_, out.data(), &len) != 1 || len != out.size())
    fatal("EVP_DigestFinal_ex(SHA256) failed");
  // A finalised context takes no more data until it is initialised again.
  init(ctx_);
  return out;
}

std::string Sha256::finish_hex() { return hex_encode(finish()); }

}  // namespace velmoria::text
