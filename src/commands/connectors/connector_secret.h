// A secret the member entered (a token, a webhook or client secret) while the back end holds it:
// one buffer, overwritten with zeros over its whole capacity when it is released, whichever way
// the command ends. Request bodies that carry it are built into the same kind of buffer.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <openssl/crypto.h>

namespace velmoria::commands::connectors {

// Zeros over the string's whole allocation (the bytes past its size included), then empties it.
inline void cleanse_string(std::string& text) {
  if (text.capacity() > 0) OPENSSL_cleanse(text.data(), text.capacity());
  text.clear();
}

class SecretText {
 public:
  SecretText() = default;
  // Takes the bytes and wipes the argument's buffer, so no second copy outlives the call.
  explicit SecretText(std::string&& text) {
    value_.reserve(text.size());
    value_.append(text);
    cleanse_string(text);
  }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  SecretText(SecretText&& other) noexcept {
    value_.reserve(other.value_.size());
    value_.append(other.value_);
    cleanse_string(other.value_);
  }
  SecretText& operator=(SecretText&&) = delete;
  ~SecretText() { cleanse_string(value_); }

  std::string_view view() const { return value_; }
  // For building a body in place: the caller reserves enough first, so the buffer never moves.
  std::string& buffer() { return value_; }

 private:
  std::string value_;
};

// Appends `text` as a JSON string literal (quotes, escapes) without any temporary copy.
inline void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        if (byte < 0x20) {
          out.append("\\u00");
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0xf]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

// Room enough for `text` written by append_json_string (every byte escaped as \u00XX at worst).
inline std::size_t json_string_room(std::string_view text) { return text.size() * 6 + 2; }

}  // namespace velmoria::commands::connectors
