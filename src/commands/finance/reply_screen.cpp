#include "commands/finance/reply_screen.h"

#include <cstring>

#include "core/json.h"

namespace velmoria::commands::finance {

namespace {

class Screen final : public nlohmann::json_sax<Json> {
 public:
  explicit Screen(const std::vector<std::string>& secrets) : secrets_(secrets) {}

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t& value) override { return test(value); }
  bool binary(binary_t&) override { return true; }
  bool key(string_t& value) override { return test(value); }
  bool start_object(std::size_t) override { return enter(); }
  bool end_object() override { --depth_; return true; }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { --depth_; return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    malformed_ = true;
    return false;
  }

  bool found() const { return found_; }
  bool malformed() const { return malformed_; }

 private:
  bool enter() {
    if (++depth_ >= kScreenDepthLimit) {
      malformed_ = true;
      return false;
    }
    return true;
  }
  bool test(const std::string& value) {
    if (found_) return true;  // the verdict is known unless the rest is malformed
    for (const auto& secret : secrets_)
      if (!secret.empty() && value.find(secret) != std::string::npos) {
        found_ = true;
        break;
      }
    return true;
  }

  const std::vector<std::string>& secrets_;
  std::size_t depth_ = 0;
  bool found_ = false;
  bool malformed_ = false;
};

}  // namespace

Scan body_contains_secret(std::string_view body, const std::vector<std::string>& secrets) {
  // JSON has no place for a raw NUL byte; refusing it here keeps the parser from ever seeing one.
  if (std::memchr(body.data(), '\0', body.size()) != nullptr) return Scan::Malformed;
  // The parser skips a leading byte-order mark; a reply is the JSON value alone, as the typed read
  // takes it.
  if (body.starts_with("\xEF\xBB\xBF")) return Scan::Malformed;
  Screen screen(secrets);
  const bool parsed = Json::sax_parse(body.begin(), body.end(), &screen, nlohmann::detail::input_format_t::json, true);
  if (!parsed || screen.malformed()) return Scan::Malformed;
  return screen.found() ? Scan::Found : Scan::Clean;
}

}  // namespace velmoria::commands::finance
