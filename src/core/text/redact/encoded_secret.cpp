#include "core/text/redact/encoded_secret.h"

#include <algorithm>
#include <string>

#include "core/text/redact/char_kinds.h"
#include "core/text/redact/key_material.h"

namespace velmoria::text::redaction {

namespace {

// It must hold "/" or "+"; each piece between them is read on its own, and a piece reads as
// random when the kind of character (lower, upper, digit) changes at least once in four steps.
// The run is a secret when its random pieces hold at least 16 characters, both cases and a digit
// between them. Pieces are judged apart so that the words of a path beside one short random name
// (a temporary folder's "F9sZ0k") keep it, and so that a secret's own low-entropy stretch or
// capitals glued before it cannot dilute the rest.
bool reads_as_encoded_secret(std::string_view run) {
  constexpr std::size_t kRandomShortest = 16;
  constexpr std::size_t kPieceShortest = 4;
  if (run.find_first_of("/+") == std::string_view::npos) return false;
  bool lower = false, upper = false, digit = false;
  std::size_t random_chars = 0;
  for (std::size_t at = 0; at <= run.size();) {
    std::size_t end = run.find_first_of("/+", at);
    if (end == std::string_view::npos) end = run.size();
    const std::string_view piece = run.substr(at, end - at);
    at = end + 1;
    if (piece.size() < kPieceShortest) continue;
    const PieceReading reading = read_piece(piece);
    if (!reads_as_random(reading)) continue;
    random_chars += piece.size();
    lower = lower || reading.lower;
    upper = upper || reading.upper;
    digit = digit || reading.digit;
  }
  return lower && upper && digit && random_chars >= kRandomShortest;
}

// The armoured blocks whose label names no private key (a certificate, a public key, a signature),
// PEM's, OpenPGP's and RFC 4716's, each from its BEGIN to its END: public by their own label.
std::vector<Span> public_blocks(std::string_view text) {
  std::vector<Span> blocks;
  for (std::size_t at = text.find("BEGIN "); at != std::string_view::npos; at = text.find("BEGIN ", at + 1)) {
    if (at < 4 || text.substr(at - 4, 4) != (text[at - 1] == ' ' ? "--- " : "----")) continue;
    const std::size_t label_end = text.find('-', at + 6);
    if (label_end == std::string_view::npos) break;
    std::string_view label = text.substr(at + 6, label_end - at - 6);
    while (!label.empty() && label.back() == ' ') label.remove_suffix(1);
    if (label.empty() || label.find("PRIVATE") != std::string_view::npos ||
        label.find_first_of("\r\n") != std::string_view::npos)
      continue;
    const std::size_t end = text.find("END " + std::string(label), label_end);
    const std::size_t block_end = end == std::string_view::npos ? text.size() : end + 4 + label.size();
    blocks.push_back({at, block_end});
    at = block_end;
    if (at >= text.size()) break;
  }
  // A PuTTY key file's public lines, up to its private ones.
  if (const std::size_t at = text.find("Public-Lines:"); at != std::string_view::npos) {
    const std::size_t end = text.find("Private-Lines:", at);
    blocks.push_back({at, end == std::string_view::npos ? text.size() : end});
    std::sort(blocks.begin(), blocks.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  }
  return blocks;
}

// Runs that are public by what stands before them: a subresource integrity hash ("sha384-"), an
// OpenSSH public key after its type ("ssh-ed25519 AAAA...").
bool public_by_its_lead(std::string_view text, std::size_t begin) {
  const std::string_view before = text.substr(0, begin);
  if (before.ends_with("sha256-") || before.ends_with("sha384-") || before.ends_with("sha512-")) return true;
  if (!text.substr(begin).starts_with("AAAA") || before.empty() || (before.back() != ' ' && before.back() != '\t'))
    return false;
  std::size_t type = before.size() - 1;
  while (type > 0 && before[type - 1] != ' ' && before[type - 1] != '\t' && before[type - 1] != '\n') --type;
  std::string_view word = before.substr(type, before.size() - 1 - type);
  while (!word.empty() && (word.front() == '"' || word.front() == '\'' || word.front() == ':')) word.remove_prefix(1);
  return word.starts_with("ssh-") || word.starts_with("ecdsa-") || word.starts_with("sk-ssh-") || word.starts_with("sk-ecdsa-");
}

}  // namespace

void find_encoded_secrets(std::string_view text, std::vector<Span>& spans) {
  constexpr std::size_t kShortest = 20;
  if (text.find_first_of("/+") == std::string_view::npos) return;
  const std::vector<Span> blocks = public_blocks(text);
  std::size_t block = 0;
  for (std::size_t i = 0; i < text.size();) {
    while (block < blocks.size() && blocks[block].end <= i) ++block;
    if (block < blocks.size() && blocks[block].begin <= i) {
      i = blocks[block].end;
      continue;
    }
    const auto [end, padded] = base64_run_at(text, i, /*url_safe=*/false);
    if (end == i) {
      ++i;
      continue;
    }
    if (end - i >= kShortest && !extension_follows(text, end) && !public_by_its_lead(text, i) &&
        reads_as_encoded_secret(text.substr(i, end - i)) && !decodes_to_public_key_material(text.substr(i, end - i)))
      spans.push_back({i, padded});
    i = padded;
  }
}

}  // namespace velmoria::text::redaction
