// Values written after a secret's name that say by their own shape, or by what stands around them,
// that they are public or no value at all: a compiler's file:line:col, a package's version, a CI
// cache's key, a size in bytes, a GPG key's id, a format's conversion, a help text's type, a part of
// an AWS resource's name, the public half of a key pair.
#pragma once

#include <cstddef>
#include <string_view>

namespace velmoria::text::redaction {

// "src/auth.c:12:5", "./main.go:3", with a trailing ":": where a compiler says a line is.
bool is_source_location(std::string_view value);

// "^4.0.0", "~7.9.0", "1.2.3-beta.1": a version or a range of versions.
bool is_version(std::string_view value);

// A name a package is known by: scoped (@octokit/auth-token), or lower-case words joined by "-".
bool is_package_name(std::string_view name);

// "Linux-node-5f2a7e9c...": words, short tags and digests joined by "-", "_" or ".", as CI caches
// name what they keep (at least two words among them).
bool is_cache_key(std::string_view value);

// "12 bytes": what kubectl describe shows of a secret's value.
bool is_byte_count(std::string_view value);

// git's user.signingkey (signingkey in a configuration's [user] section).
bool names_a_signing_key(std::string_view name);

// "3AA5C34371567BD2", "0x3AA5C34371567BD2!": a GPG key's id, as git's user.signingkey names it.
bool is_key_id(std::string_view value);

// Where the printf conversion at `at` ("%s", "%-10s", "%.*d") ends, or npos.
std::size_t conversion_end(std::string_view format, std::size_t at);

// "%s", "%-10s\n": a printf conversion (and the escapes after it), filled in from an argument.
bool is_format_conversion(std::string_view value);

// A type a help text gives an option ("--password string", "--token stringArray").
bool is_option_type(std::string_view value);

// Whether the name at `at` is a part of an AWS resource's name (arn:aws:secretsmanager:...:secret:...).
bool inside_an_arn(std::string_view text, std::size_t at);

// Whether the name at [begin, end) names the public half of a key pair: public_key, PublicKey, or
// "public key" as wg show writes it.
bool names_a_public_key(std::string_view text, std::size_t begin, std::size_t end);

}  // namespace velmoria::text::redaction
