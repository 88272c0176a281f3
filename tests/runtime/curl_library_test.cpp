// libcurl reached through the table filled on first use: the system's library fills it and serves
// a parse through it; a file that is not there, or is not libcurl, is the member's sentence.
#include <gtest/gtest.h>

#include "runtime/curl_library.h"
#include "runtime/curl_url.h"

namespace velmoria::runtime {
namespace {

TEST(CurlLibrary, TheSystemLibraryFillsTheTableAndParsesThroughIt) {
  auto library = load_curl_library("libcurl.so.4");
  ASSERT_TRUE(library) << library.error();
  const CurlLibrary& curl = *library;
  CURLU* url = curl.url();
  ASSERT_NE(url, nullptr);
  ASSERT_EQ(curl.url_set(url, CURLUPART_URL, "https://runtime.example:8443/v1/x?y=1", 0), CURLUE_OK);
  char* host = nullptr;
  ASSERT_EQ(curl.url_get(url, CURLUPART_HOST, &host, 0), CURLUE_OK);
  EXPECT_STREQ(host, "runtime.example");
  curl.free(host);
  curl.url_cleanup(url);
  EXPECT_STREQ(curl.easy_strerror(CURLE_COULDNT_CONNECT), "Couldn't connect to server");
}

TEST(CurlLibrary, AFileThatIsMissingOrIsNotLibcurlIsASentence) {
  for (const char* file : {"libvelmoria-no-such-library.so.4", "/nonexistent/libcurl.so.4", "libz.so.1"}) {
    auto library = load_curl_library(file);
    ASSERT_FALSE(library) << file;
    EXPECT_EQ(library.error(), kCurlMissingText) << file;
  }
}

TEST(CurlLibrary, TheProcessTableIsLoadedOnceAndServesTheParserHelpers) {
  const auto& first = curl_library();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(&first, &curl_library());
  EXPECT_EQ(&*first, &loaded_curl());
  CurlUrl url = new_curl_url();
  ASSERT_TRUE(url);
  ASSERT_EQ(loaded_curl().url_set(url.get(), CURLUPART_URL, "http://127.0.0.1:9/x", 0), CURLUE_OK);
  CurlText port;
  ASSERT_EQ(loaded_curl().url_get(url.get(), CURLUPART_PORT, &port.text, 0), CURLUE_OK);
  EXPECT_STREQ(port.text, "9");
}

}  // namespace
}  // namespace velmoria::runtime
