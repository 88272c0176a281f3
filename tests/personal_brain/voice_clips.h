// Spoken clips for the recogniser: espeak-ng says a sentence, sox makes it 16 kHz mono signed
// 16-bit with half a second of silence around it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velmoria::testing {

inline std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Writes <folder>/<name>.wav (as spoken) and <name>.raw (the samples); false when a program failed.
inline bool make_clip(const std::filesystem::path& folder, const std::string& name, const std::string& sentence) {
  const auto spoken = folder / (name + "-spoken.wav");
  const auto wav = folder / (name + ".wav");
  const auto raw = folder / (name + ".raw");
  const std::string say = "espeak-ng -v en-us -s 140 -w " + quoted(spoken.string()) + " " + quoted(sentence);
  const std::string shape = "sox " + quoted(spoken.string()) + " -r 16000 -c 1 -b 16 -e signed-integer " +
                            quoted(wav.string()) + " pad 0.5 0.5";
  const std::string samples = "sox " + quoted(wav.string()) + " -t raw " + quoted(raw.string());
  return std::system((say + " 2>/dev/null").c_str()) == 0 && std::system(shape.c_str()) == 0 &&
         std::system(samples.c_str()) == 0;
}

inline std::vector<std::int16_t> clip_samples(const std::filesystem::path& raw) {
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

}  // namespace velmoria::testing
