/*
 * Signs and verifies messages in minisign's text format, with OpenSSL supplying Ed25519 and
 * BLAKE2b-512. Files are split into trimmed, non-empty lines, and the Base64 lines decode to fixed
 * layouts: a two-letter tag, an 8-byte key id, then a key, seed or signature. Signing makes two
 * signatures, the second covering the first plus the trusted comment, and verification checks them
 * in that order. Malformed input comes back as an error text, while an OpenSSL failure during
 * signing, hashing or key creation goes to fatal.
 */
#include "reliability/signing.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <vector>

#include <fmt/format.h>

#include "core/text/base64.h"
#include "core/text/hex.h"

namespace velmoria::reliability {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Returns a view into the caller's text, not a copy.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\r' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The views point into text, which must outlive them; callers therefore keep the file in a local
// string. "a\r\n\n b" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = trim(text.substr(0, end));
    if (!line.empty()) out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// The text of a file given either as itself or as Base64 of itself.
std::string file_text(std::string_view given) {
  auto trimmed = trim(given);
  // Only single-line input can be the wrapped form, and it is unwrapped only if the decoded text
  // holds the untrusted comment prefix. Otherwise the input is returned unchanged for the caller
  // to judge.
  if (trimmed.find('\n') == std::string_view::npos) {
    if (auto decoded = text::base64_decode(trimmed, text::Base64Mode::lenient);
        decoded && decoded->find(kUntrusted) != std::string::npos)
      return *decoded;
  }
  return std::string(given);
}

// The deleters release the OpenSSL objects on each early return.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// signature must point to 64 readable bytes; callers check the decoded size first. False means a
// mismatch or an OpenSSL failure alike.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, std::string_view message, const std::uint8_t* signature) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // The digest argument stays null because Ed25519 does its own hashing, and OpenSSL offers it
  // only through the one-shot verify call.
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature, 64, reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

std::array<std::uint8_t, 64> ed25519_sign(const std::array<std::uint8_t, 32>& seed, std::string_view message) {
  std::array<std::uint8_t, 64> out{};
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // Goes in as the room in the buffer and comes back as the number of bytes written.
  std::size_t length = out.size();
  if (!pkey || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
      EVP_DigestSign(ctx.get(), out.data(), &length, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1)
    fatal("Ed25519 signing failed");
  return out;
}

// Returns the 64 raw digest bytes, not hexadecimal.
std::string blake2b512(std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(message.data(), message.size(), digest, &length, EVP_blake2b512(), nullptr) != 1)
    fatal("BLAKE2b-512 is not available");
  return std::string(reinterpret_cast<char*>(digest), length);
}

std::string key_id_text(const std::array<std::uint8_t, 8>& id) {
  // minisign prints the key id as a little-endian number in upper-case hexadecimal.
  std::string out;
  // Runs from the last byte to the first: the id bytes 01 02 03 04 05 06 07 08 print as
  // 0807060504030201.
  for (int i = 7; i >= 0; --i) out += fmt::format("{:02X}", id[static_cast<std::size_t>(i)]);
  return out;
}

// The explicit size keeps zero bytes, which keys and signatures can contain.
std::string bytes(const void* data, std::size_t size) { return std::string(static_cast<const char*>(data), size); }

}  // namespace

// The public half is computed from the seed on demand. The key id is copied, since verification
// compares it with the id in a signature.
PublicKey SecretKey::public_key() const {
  PublicKey out;
  out.key_id = key_id;
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  std::size_t length = out.key.size();
  if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), out.key.data(), &length) != 1) fatal("Ed25519 key derivation failed");
  return out;
}

Expected<PublicKey, std::string> read_public_key(std::string_view text) {
  auto trimmed = trim(text);
  std::string decoded_line;
  // 42 bytes are the tag (2), the key id (8) and the key (32). This branch takes a bare key line;
  // the other takes a key file, plain or wrapped in Base64.
  if (auto direct = text::base64_decode(trimmed); direct && direct->size() == 42 && direct->starts_with("Ed")) {
    decoded_line = *direct;
  } else {
    std::string file = file_text(text);
    for (auto line : lines_of(file)) {
      // Comment lines are passed over and the first other line decides; lines after it are not
      // read.
      if (line.starts_with(kUntrusted)) continue;
      auto decoded = text::base64_decode(line);
      if (!decoded) return std::unexpected("the public key is not Base64: " + decoded.error().display());
      decoded_line = *decoded;
      break;
    }
  }
  // Also catches a file without any key line, which leaves decoded_line empty.
  if (decoded_line.size() != 42 || !decoded_line.starts_with("Ed"))
    return std::unexpected(std::string("the public key is not an Ed25519 minisign key"));
  PublicKey key;
  std::copy_n(decoded_line.begin() + 2, 8, key.key_id.begin());
  std::copy_n(decoded_line.begin() + 10, 32, key.key.begin());
  return key;
}

std::string public_key_file(const PublicKey& key) {
  std::string raw = "Ed" + bytes(key.key_id.data(), 8) + bytes(key.key.data(), 32);
  // The id in the comment is for people; read_public_key takes it from the encoded line.
  return fmt::format("{}minisign public key {}\n{}\n", kUntrusted, key_id_text(key.key_id), text::base64_encode(raw));
}

// The id is random and independent of the seed, so it names a key but cannot be recomputed from
// it.
SecretKey generate_secret_key() {
  SecretKey key;
  if (RAND_bytes(key.key_id.data(), 8) != 1 || RAND_bytes(key.seed.data(), 32) != 1) fatal("no random bytes for a key");
  return key;
}

std::string secret_key_file(const SecretKey& key) {
  // Same 42-byte layout as a public key, but the tag "Vk" keeps each reader from accepting the
  // other's file.
  std::string raw = "Vk" + bytes(key.key_id.data(), 8) + bytes(key.seed.data(), 32);
  return fmt::format("{}velmoria signing key {}\n{}\n", kUntrusted, key_id_text(key.key_id), text::base64_encode(raw));
}

// Expects the file as plain text; unlike read_public_key, it does not unwrap a Base64 copy of the
// whole file.
Expected<SecretKey, std::string> read_secret_key(std::string_view text) {
  for (auto line : lines_of(text)) {
    if (line.starts_with(kUntrusted)) continue;
    auto decoded = text::base64_decode(line);
    if (!decoded || decoded->size() != 42 || !decoded->starts_with("Vk"))
      return std::unexpected(std::string("not a velmoria signing key file"));
    SecretKey key;
    std::copy_n(decoded->begin() + 2, 8, key.key_id.begin());
    std::copy_n(decoded->begin() + 10, 32, key.seed.begin());
    return key;
  }
  return std::unexpected(std::string("not a velmoria signing key file"));
}

// trusted_comment must be one non-empty line without blanks at its ends, because verify_message
// trims lines before it rebuilds the signed bytes.
std::string sign_message(const SecretKey& key, std::string_view message, std::string_view trusted_comment) {
  auto signature = ed25519_sign(key.seed, blake2b512(message));
  // Covering the first signature as well ties the comment to this message, so it cannot be moved
  // to another signature.
  std::string global_input = bytes(signature.data(), 64) + std::string(trusted_comment);
  auto global = ed25519_sign(key.seed, global_input);
  // "ED" marks a signature over the BLAKE2b-512 digest; with id and signature the line holds 2 + 8
  // + 64 = 74 bytes.
  std::string line = "ED" + bytes(key.key_id.data(), 8) + bytes(signature.data(), 64);
  return fmt::format("{}signature from velmoria secret key\n{}\n{}{}\n{}\n", kUntrusted, text::base64_encode(line),
                     kTrusted, trusted_comment, text::base64_encode(bytes(global.data(), 64)));
}

Expected<void, std::string> verify_message(const PublicKey& key, std::string_view message, std::string_view signature) {
  std::string file = file_text(signature);
  auto lines = lines_of(file);
  std::size_t i = 0;
  if (i < lines.size() && lines[i].starts_with(kUntrusted)) ++i;
  // Three lines must remain: signature, trusted comment and its signature. With a leading
  // untrusted comment i is 1, so at least four lines are needed.
  if (i + 2 >= lines.size()) return std::unexpected(std::string("the signature file is incomplete"));
  auto line = text::base64_decode(lines[i]);
  if (!line || line->size() != 74) return std::unexpected(std::string("the signature line is malformed"));
  std::string_view algorithm = std::string_view(*line).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return std::unexpected(std::string("the signature algorithm is not Ed25519"));
  // The id check only gives a clearer error for a wrong key; the proof is the signature check
  // below.
  if (std::string_view(*line).substr(2, 8) != std::string_view(reinterpret_cast<const char*>(key.key_id.data()), 8))
    return std::unexpected(std::string("the signature was made with another key"));
  const auto* sig = reinterpret_cast<const std::uint8_t*>(line->data() + 10);
  // "Ed" signs the message itself and "ED" its digest, so the tag selects which bytes to check.
  bool valid = algorithm == "ED" ? ed25519_verify(key.key, blake2b512(message), sig) : ed25519_verify(key.key, message, sig);
  if (!valid) return std::unexpected(std::string("the signature does not match the signed content"));
  if (!lines[i + 1].starts_with(kTrusted)) return std::unexpected(std::string("the trusted comment is missing"));
  std::string_view comment = lines[i + 1].substr(kTrusted.size());
  auto global = text::base64_decode(lines[i + 2]);
  if (!global || global->size() != 64) return std::unexpected(std::string("the trusted comment signature is malformed"));
  // Must match sign_message byte for byte: the raw 64-byte signature, then the comment without its
  // prefix.
  std::string global_input = line->substr(10, 64) + std::string(comment);
  if (!ed25519_verify(key.key, global_input, reinterpret_cast<const std::uint8_t*>(global->data())))
    return std::unexpected(std::string("the trusted comment was altered"));
  return {};
}

}  // namespace velmoria::reliability
