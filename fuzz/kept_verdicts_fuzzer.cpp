// Feeds arbitrary bytes, as the record of kept library checks, to its reader: it ends on every
// input, keeps only lines that read whole (bounded in number and in files), and what it keeps is
// written back and read again as the same verdicts; the check program's last word likewise, and
// the verdict read from how a check ended passes only on a last word that carries the run's nonce,
// while a copy it names to remove is a path.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/lazy/kept_verdicts.h"
#include "core/lazy/load_check.h"
#include "fuzz_check.h"

using namespace velmoria;
using velmoria::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto verdicts = lazy::read_kept_verdicts(bytes);
  check(verdicts.size() <= lazy::kKeptVerdictsMost, "no more verdicts than the record keeps");
  for (const auto& verdict : verdicts) {
    check(verdict.question.size() == 32, "a question is 32 digits");
    check(!verdict.files.empty() && verdict.files.size() <= lazy::kKeptFilesMost, "a verdict names its files");
    for (const auto& file : verdict.files) {
      check(!file.path.empty() && file.path.front() == '/', "a kept path is absolute");
      check(file.path.find_first_of("\t\n") == std::string::npos, "a kept path holds no separator");
      check(file.changed_ns >= 0 && file.changed_ns <= 999'999'999, "nanoseconds within a second");
      check(file.size >= 0, "a size is not negative");
    }
  }
  check(lazy::read_kept_verdicts(lazy::kept_verdicts_text(verdicts)) == verdicts, "what is kept reads back the same");
  if (auto files = lazy::read_whole_files(bytes)) check(!files->empty(), "the last word names a file");
  constexpr std::string_view kNonce = "00112233445566778899aabbccddeeff";
  for (const int status : {0, 1}) {
    ChildResult run;
    run.exit_code = status;
    run.stdout_text = std::string(bytes);
    const auto verdict = lazy::load_verdict(run, "libx.so.1", kNonce);
    if (!verdict) {
      check(status == 0 && bytes.find(std::string("whole\t") + std::string(kNonce)) != std::string_view::npos,
            "only the last word with the run's nonce passes");
    } else {
      check(!verdict->why.empty(), "a refusal says why");
      check(verdict->copy.empty() || verdict->copy.front() == '/', "a copy to remove is a path");
      check(verdict->copy.find('\n') == std::string::npos, "a copy to remove is one line");
    }
  }
  return 0;
}
