// `actual` holds everything `expected` names: objects by key, arrays element by element (same
// length), numbers by value. For case tables whose rows name only what they check.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "core/json.h"

namespace velmoria::testing {

inline void expect_matches(const Json& expected, const Json& actual, const std::string& where) {
  if (expected.is_object()) {
    ASSERT_TRUE(actual.is_object()) << where << ": " << actual.dump();
    for (const auto& [key, value] : expected.items()) {
      ASSERT_TRUE(actual.contains(key)) << where << ": no key " << key << " in " << actual.dump();
      expect_matches(value, actual[key], where + "." + key);
    }
  } else if (expected.is_array()) {
    ASSERT_TRUE(actual.is_array()) << where << ": " << actual.dump();
    ASSERT_EQ(expected.size(), actual.size()) << where << ": " << actual.dump();
    for (std::size_t i = 0; i < expected.size(); ++i) expect_matches(expected[i], actual[i], where + "[" + std::to_string(i) + "]");
  } else if (expected.is_number() && actual.is_number()) {
    EXPECT_DOUBLE_EQ(expected.get<double>(), actual.get<double>()) << where;
  } else {
    EXPECT_EQ(expected, actual) << where;
  }
}

}  // namespace velmoria::testing
