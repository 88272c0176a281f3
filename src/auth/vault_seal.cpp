/*
 * Seals and opens envelopes through two mirrored sequences: derive a key with hkdf_sha256, set up
 * AES-256-GCM with the nonce, feed the associated data, run the text, then read or check the tag.
 * Both sides rely on the same layout: version at byte 0, salt at 1, nonce at 17, ciphertext from
 * 29, tag in the last 16 bytes. The key sits in a guard and the OpenSSL objects in owning
 * pointers, so early returns clean up as well.
 */
#include "auth/vault_seal.h"

#include <climits>
#include <memory>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

namespace velmoria::auth::vault {
namespace {

// EVP_CIPHER_CTX_free also clears the context, so the key material expanded inside it goes with
// it.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct KdfFree {
  void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// The derived key lives only as long as one seal or open, and is zeroed on every path.
struct KeyGuard {
  Key key{};
  ~KeyGuard() { wipe(std::span<unsigned char>(key)); }
};

const unsigned char* bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }
unsigned char* bytes(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

// OpenSSL's update and random calls take int lengths; a larger size_t would be cut or turn
// negative in the cast.
bool fits_int(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX); }

// A null output pointer makes GCM authenticate the bytes without encrypting them. Call this after
// key and nonce are set and before any text goes in. Empty data is skipped, which gives the same
// tag as passing none.
Expected<void, Fault> add_associated(EVP_CIPHER_CTX* ctx, std::string_view associated, bool encrypt) {
  if (associated.empty()) return {};
  if (!fits_int(associated.size())) return std::unexpected(Fault::CryptoInvariant);
  int written = 0;
  int ok = encrypt ? EVP_EncryptUpdate(ctx, nullptr, &written, bytes(associated), static_cast<int>(associated.size()))
                   : EVP_DecryptUpdate(ctx, nullptr, &written, bytes(associated), static_cast<int>(associated.size()));
  if (ok != 1) return std::unexpected(Fault::CryptoInvariant);
  return {};
}

}  // namespace

bool system_random(std::span<unsigned char> out) {
  if (out.empty()) return true;
  if (!fits_int(out.size())) return false;
  // RAND_bytes can return 0 or -1 on failure, so only an exact 1 counts; as a plain truth value -1
  // would pass.
  return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

void wipe(std::span<unsigned char> bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

void wipe(std::string& text) {
  // The overwrite must come before clear(), which only shortens the string and leaves the old
  // characters in its buffer.
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // Returns at once on different lengths, so the length itself is not hidden, only where the
  // contents differ.
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Expected<void, Fault> hkdf_sha256(std::string_view secret, std::string_view salt, std::string_view info, Key& out) {
  std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
  // A failed fetch leaves ctx null too, so this one check covers both steps.
  if (!ctx) {
    wipe(std::span<unsigned char>(out));
    return std::unexpected(Fault::CryptoInvariant);
  }
  char digest[] = "SHA256";
  // OSSL_PARAM takes non-const pointers but only reads these buffers.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(secret.data()), secret.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size()),
      OSSL_PARAM_construct_end(),
  };
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
    wipe(std::span<unsigned char>(out));
    return std::unexpected(Fault::CryptoInvariant);
  }
  return {};
}

Expected<std::string, Fault> seal(std::string_view secret, std::string_view info, std::string_view associated,
                                  std::string_view plaintext, const RandomFill& random) {
  if (!fits_int(plaintext.size())) return std::unexpected(Fault::CryptoInvariant);
  std::array<unsigned char, kSaltBytes> salt{};
  std::array<unsigned char, kNonceBytes> nonce{};
  if (!random(salt) || !random(nonce)) return std::unexpected(Fault::Rng);

  KeyGuard guard;
  std::string_view salt_view(reinterpret_cast<const char*>(salt.data()), salt.size());
  TRY_VOID(hkdf_sha256(secret, salt_view, info, guard.key));

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  // Order matters: the cipher is chosen first, then the nonce length, and only then are key and
  // nonce loaded, since the nonce is read at the length set by then.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, guard.key.data(), nonce.data()) != 1)
    return std::unexpected(Fault::CryptoInvariant);
  TRY_VOID(add_associated(ctx.get(), associated, true));

  std::string envelope;
  envelope.reserve(kHeaderBytes + plaintext.size() + kTagBytes);
  envelope.push_back(static_cast<char>(kVersion));
  envelope.append(reinterpret_cast<const char*>(salt.data()), salt.size());
  envelope.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
  // Grown to full size before `out` is taken, since a later resize could move the buffer. Five
  // bytes of plaintext give 29 + 5 + 16 = 50 bytes, with the ciphertext at 29 and the tag at 34.
  envelope.resize(kHeaderBytes + plaintext.size() + kTagBytes);
  unsigned char* out = bytes(envelope) + kHeaderBytes;
  int written = 0;
  if (!plaintext.empty() &&
      EVP_EncryptUpdate(ctx.get(), out, &written, bytes(plaintext), static_cast<int>(plaintext.size())) != 1)
    return std::unexpected(Fault::CryptoInvariant);
  int tail = 0;
  // The tag exists only after the final call. GCM does not pad, so written + tail must equal the
  // plaintext length, and the tag lands right behind the ciphertext.
  if (EVP_EncryptFinal_ex(ctx.get(), out + written, &tail) != 1 ||
      static_cast<std::size_t>(written + tail) != plaintext.size() ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes), out + plaintext.size()) != 1)
    return std::unexpected(Fault::CryptoInvariant);
  return envelope;
}

Expected<std::string, Fault> open(std::string_view secret, std::string_view info, std::string_view associated,
                                  std::string_view envelope) {
  // Checking the size first keeps envelope[0] and the slices below in range and the subtraction
  // for `sealed` from wrapping. At exactly 45 bytes `sealed` is empty, which is how an empty
  // plaintext looks.
  if (envelope.size() < kMinEnvelopeBytes || static_cast<std::uint8_t>(envelope[0]) != kVersion)
    return std::unexpected(Fault::Malformed);
  if (!fits_int(envelope.size())) return std::unexpected(Fault::CryptoInvariant);
  std::string_view salt = envelope.substr(1, kSaltBytes);
  std::string_view nonce = envelope.substr(1 + kSaltBytes, kNonceBytes);
  std::string_view sealed = envelope.substr(kHeaderBytes, envelope.size() - kHeaderBytes - kTagBytes);
  std::string tag(envelope.substr(envelope.size() - kTagBytes));

  KeyGuard guard;
  TRY_VOID(hkdf_sha256(secret, salt, info, guard.key));

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, guard.key.data(), bytes(nonce)) != 1)
    return std::unexpected(Fault::CryptoInvariant);
  TRY_VOID(add_associated(ctx.get(), associated, false));

  std::string plaintext(sealed.size(), '\0');
  int written = 0;
  // What this step writes is not yet authenticated, so each failure from here on wipes it before
  // returning.
  if (!sealed.empty() &&
      EVP_DecryptUpdate(ctx.get(), bytes(plaintext), &written, bytes(sealed), static_cast<int>(sealed.size())) != 1) {
    wipe(plaintext);
    return std::unexpected(Fault::CryptoInvariant);
  }
  // The expected tag must be in place before the final call, which does the comparison.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) != 1) {
    wipe(plaintext);
    return std::unexpected(Fault::CryptoInvariant);
  }
  int tail = 0;
  // Nothing decrypted is handed out unless the tag verified.
  if (EVP_DecryptFinal_ex(ctx.get(), bytes(plaintext) + written, &tail) != 1) {
    wipe(plaintext);
    return std::unexpected(Fault::Rejected);
  }
  return plaintext;
}

}  // namespace velmoria::auth::vault
