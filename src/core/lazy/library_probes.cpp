/*
 * Judges whether an opened library really works by calling a few of its functions and comparing
 * the answers with known ones. The probe_for lookup picks a probe from the file's name, and its
 * caller passes that probe the dlopen handle. Each probe resolves what it needs through find and
 * returns false before calling anything if a symbol is missing. No library header is included, so
 * signatures and constants are written out by hand and the compiler cannot check them against the
 * library.
 */
#include "core/lazy/library_probes.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace velmoria::lazy {
namespace {

// Null when the symbol is not found. The cast is unchecked: a wrong signature still compiles and
// only misbehaves at the call.
template <class Function>
Function find(void* handle, const char* name) {
  return reinterpret_cast<Function>(::dlsym(handle, name));
}

// Opens an in-memory database and steps one statement, as the audit log's first use does.
bool sqlite(void* handle) {
  auto version = find<int (*)()>(handle, "sqlite3_libversion_number");
  auto open = find<int (*)(const char*, void**, int, const char*)>(handle, "sqlite3_open_v2");
  auto prepare = find<int (*)(void*, const char*, int, void**, const char**)>(handle, "sqlite3_prepare_v2");
  auto step = find<int (*)(void*)>(handle, "sqlite3_step");
  auto column = find<std::int64_t (*)(void*, int)>(handle, "sqlite3_column_int64");
  auto finalize = find<int (*)(void*)>(handle, "sqlite3_finalize");
  auto close = find<int (*)(void*)>(handle, "sqlite3_close");
  if (!version || !open || !prepare || !step || !column || !finalize || !close) return false;
  // SQLite encodes major * 1000000 + minor * 1000 + patch, so 3.45.1 gives 3045001.
  if (version() < 3'000'000) return false;
  void* db = nullptr;
  constexpr int kReadWriteCreate = 0x2 | 0x4;
  if (open(":memory:", &db, kReadWriteCreate, nullptr) != 0) {
    // A failed open usually still hands back a connection, which has to be closed.
    if (db) close(db);
    return false;
  }
  // Once false, it short-circuits every later prepare and step, but the loop runs on so that
  // cleanup and close are still reached.
  bool whole = true;
  for (const char* sql : {"create table t(a)", "insert into t values (41)", "select a + 1 from t"}) {
    void* statement = nullptr;
    // Only the select starts with 's'; another statement that did would be expected to return a
    // row holding 42.
    const bool select = sql[0] == 's';
    whole = whole && prepare(db, sql, -1, &statement, nullptr) == 0 && statement;
    // SQLITE_ROW for the select, then its answer; SQLITE_DONE for the others.
    whole = whole && step(statement) == (select ? 100 : 101) && (!select || column(statement, 0) == 42);
    // Must come before the close, which sqlite3_close refuses while a statement is outstanding.
    if (statement) finalize(statement);
  }
  // The close stands first so that it runs even when a statement failed.
  return close(db) == 0 && whole;
}

// A round trip of a few bytes through deflate.
bool zlib(void* handle) {
  auto version = find<const char* (*)()>(handle, "zlibVersion");
  auto compress = find<int (*)(unsigned char*, unsigned long*, const unsigned char*, unsigned long, int)>(handle, "compress2");
  auto uncompress = find<int (*)(unsigned char*, unsigned long*, const unsigned char*, unsigned long)>(handle, "uncompress");
  if (!version || !compress || !uncompress || !version() || version()[0] != '1') return false;
  static const unsigned char text[] = "a line of text, a line of text, a line of text";
  unsigned char packed[256];
  unsigned char back[256];
  unsigned long packed_size = sizeof packed;
  unsigned long back_size = sizeof back;
  // Both sizes go in as capacity and come back as bytes written, so the second call reads the
  // packed length set by the first. The text's final NUL is included: 47 bytes must return.
  return compress(packed, &packed_size, text, sizeof text, 6) == 0 &&
         uncompress(back, &back_size, packed, packed_size) == 0 && back_size == sizeof text &&
         std::memcmp(back, text, sizeof text) == 0;
}

// SHA-256 of "abc", against its published digest.
bool crypto(void* handle) {
  auto sha256 = find<unsigned char* (*)(const unsigned char*, std::size_t, unsigned char*)>(handle, "SHA256");
  if (!sha256) return false;
  static const unsigned char expected[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                             0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                             0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  unsigned char digest[32] = {};
  // The returned pointer is ignored: the digest starts zeroed, so a call that wrote nothing fails
  // the comparison.
  sha256(reinterpret_cast<const unsigned char*>("abc"), 3, digest);
  return std::memcmp(digest, expected, sizeof digest) == 0;
}

// Asks only for the version string, which must start with a digit; no archive is opened.
bool zip(void* handle) {
  auto version = find<const char* (*)()>(handle, "zip_libzip_version");
  return version && version() && version()[0] >= '0' && version()[0] <= '9';
}

bool curl(void* handle) {
  auto version = find<const char* (*)()>(handle, "curl_version");
  auto init = find<void* (*)()>(handle, "curl_easy_init");
  auto cleanup = find<void (*)(void*)>(handle, "curl_easy_cleanup");
  if (!version || !init || !cleanup) return false;
  const char* said = version();
  if (!said || std::strncmp(said, "libcurl/", 8) != 0) return false;
  // Creates and frees a handle without making a transfer.
  void* easy = init();
  if (!easy) return false;
  cleanup(easy);
  return true;
}

bool pcre2(void* handle) {
  auto compile = find<void* (*)(const unsigned char*, std::size_t, std::uint32_t, int*, std::size_t*, void*)>(
      handle, "pcre2_compile_8");
  auto code_free = find<void (*)(void*)>(handle, "pcre2_code_free_8");
  if (!compile || !code_free) return false;
  int error = 0;
  std::size_t offset = 0;
  static const char pattern[] = "a+(b|c)\\d*";
  // The length leaves out the terminating NUL, which PCRE2 would otherwise compile as part of the
  // pattern. Nothing is matched.
  void* code = compile(reinterpret_cast<const unsigned char*>(pattern), sizeof pattern - 1, 0, &error, &offset, nullptr);
  if (!code) return false;
  code_free(code);
  return true;
}

bool glib(void* handle) {
  auto check = find<const char* (*)(unsigned, unsigned, unsigned)>(handle, "glib_check_version");
  // Null is the success answer here; an incompatible version returns a message.
  return check && check(2, 0, 0) == nullptr;
}

bool brotli(void* handle) {
  auto version = find<std::uint32_t (*)()>(handle, "BrotliDecoderVersion");
  // The major version sits above the low 24 bits: 1.1.0 is 0x01001000, which shifts down to 1.
  return version && (version() >> 24) == 1;
}

bool qrencode(void* handle) {
  auto version = find<const char* (*)()>(handle, "QRcode_APIVersionString");
  return version && version() && version()[0] >= '0' && version()[0] <= '9';
}

bool dw(void* handle) {
  auto version = find<const char* (*)(void*)>(handle, "dwfl_version");
  // Accepts versions such as "0.190"; a major version of 1 would be refused.
  return version && version(nullptr) && version(nullptr)[0] == '0';
}

}  // namespace

LibraryProbe probe_for(const char* file_name) {
  static const struct {
    const char* prefix;  // the file's name up to and with ".so"
    LibraryProbe probe;
  } probes[] = {
      {"libsqlite3.so", &sqlite}, {"libz.so", &zlib},           {"libcrypto.so", &crypto},
      {"libzip.so", &zip},        {"libcurl.so", &curl},        {"libcurl-gnutls.so", &curl},
      {"libpcre2-8.so", &pcre2},  {"libglib-2.0.so", &glib},    {"libbrotlidec.so", &brotli},
      {"libqrencode.so", &qrencode}, {"libdw.so", &dw},
  };
  if (!file_name) return nullptr;
  for (const auto& entry : probes) {
    const std::size_t length = std::strlen(entry.prefix);
    // The next character must end the name or start a version suffix: "libz.so.1" matches
    // "libz.so", "libz.so-old" does not. Equal prefixes guarantee that file_name[length] is within
    // the string.
    if (std::strncmp(file_name, entry.prefix, length) == 0 && (file_name[length] == '\0' || file_name[length] == '.'))
      return entry.probe;
  }
  return nullptr;
}

}  // namespace velmoria::lazy
