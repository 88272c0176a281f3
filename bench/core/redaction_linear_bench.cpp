// The redactor's time by the size and shape of the text: the shapes that once took time growing
// with the square of the text (backslash runs, "sk-word-" chains, escapes nested many levels deep,
// header names and names of secrets one after another, runs broken at every line, the forms a
// sure name's value is written in one after another, the syntaxes a value's end is read by one
// after another, armoured blocks never closed, shell words whose quotes run on, commands whose
// words are read as the shell reads them: here-documents, substitutions, printf and echo, code's
// literals; the program catalogue's commands with key material and random values) and an ordinary
// program output, at 1, 4 and 8 MiB, in both readings, and some of them read as a shell's line. The floor does the same reading of the same bytes: one search of
// the text with the same engine for a pattern that never matches and has no literal to skip to,
// so its automaton steps through every byte once.
// `ratio` is the redactor's time over the floor's, both timed in the same loop; a linear reading
// keeps `us_per_kib` level from one size to the next.
#include <chrono>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <re2/re2.h>

#include "core/text/redact.h"

namespace {

using velmoria::text::Redactor;

std::string repeated(std::string_view piece, std::size_t size) {
  std::string out;
  out.reserve(size + piece.size());
  while (out.size() < size) out += piece;
  out.resize(size);
  return out;
}

// What a build or a test run prints, with now and then a path, a URL, a hash and a secret.
std::string program_output(std::size_t size) {
  const char* lines[] = {
      "[build] step 3/9 compiling src/main.rs (release)\n",
      "warning: unused variable `token` at src/auth.rs:42:9\n",
      "   Downloaded serde v1.0.197 from https://index.example.test/crates/serde/1.0.197\n",
      "test result: ok. 214 passed; 0 failed; 3 ignored; finished in 4.21s\n",
      "GET /v1/items?sort_key=created_at&page_token=CAEQAA 200 12ms\n",
      "export DB_PASS=Hunter2x && ./migrate --to 20240101 sha 9fceb02d0ae598e95dc970b74767f19372d61af8\n",
      "curl -H \"Authorization: Bearer abc123def456\" https://api.example.test/v1/me -o /tmp/me.json\n",
      "caf\u00e9 r\u00e9sum\u00e9 \u2014 na\u00efve \uFF08full width\uFF09 50%2F50 &amp; more\n",
  };
  std::string out;
  for (std::size_t i = 0; out.size() < size; ++i) out += lines[i % std::size(lines)];
  out.resize(size);
  return out;
}

enum Shape {
  kBackslashes,
  kKeyWordChains,
  kNestedPercent,
  kNestedEntities,
  kHeaderNames,
  kNameChains,
  kBrokenRuns,
  kSureForms,
  kSyntaxForms,
  kArmour,
  kShellWords,
  kCommandViews,
  kProgramOutput,
  kCommandsAndKeys
};
const char* const kShapeNames[] = {"backslashes", "sk-word-chains", "nested-percent", "nested-entities", "header-names",
                                   "name-chains",  "broken-runs",    "sure-forms",     "syntax-forms",   "armour",
                                   "shell-words",  "command-views", "program-output", "commands-and-keys"};

std::string text_of(Shape shape, std::size_t size) {
  switch (shape) {
    case kBackslashes: return std::string(size, '\\');
    case kKeyWordChains: return repeated("sk-word-", size);
    case kNestedPercent: return "sk%" + repeated("25", size - 8) + "2Dproj";
    case kNestedEntities: return "sk&" + repeated("amp;", size - 8) + "#45;";
    case kHeaderNames: return repeated("authorization: x cookie: banner ", size);
    case kNameChains: return repeated("a_key=b_key=", size);
    case kBrokenRuns: return repeated("AKIA\nsk-a\n  b\" + \"c\\\n", size);
    case kSureForms:
      return repeated("Pwd=a;<password>b</password> Bearer abcdefgh -H 'Cookie: c' mysql -pd machine m login l "
                      "password p password: q\n",
                      size);
    case kSyntaxForms:
      return repeated("PASSWORD=a b c\npassword: x y z\npassword: |\n  p\n- name: DB_PASSWORD\n  value: v.w\n"
                      "export DB_PASSWORD=s\\\nb PWD={c;d}; password: !!str 1 #define K_PASSWORD \"q\" "
                      "IDENTIFIED BY 'r' echo s | sudo -S x username a password 0 t amqp://u:p@q@h/ ",
                      size);
    case kArmour:
      return repeated("-----BEGIN CERTIFICATE-----\nMIIB+w/x\n---- BEGIN SSH2 PUBLIC KEY ----\nAAAA/+x "
                      "Public-Lines: 1\nPrivate-Lines: 1\nAAAA\n-----BEGIN PRIVATE KEY BLOCK-- ",
                      size);
    case kShellWords:
      return repeated("DB_PASSWORD=a\"b c\" make test X_TOKEN=x' Q_PASS=$(y z) A_PASS=u\\ v password = a b c d\n"
                      "htpasswd -nb u p K_SECRET=\"w ",
                      size);
    case kCommandViews:
      return repeated("cat >> .env <<'E'\nK_PASS=a b c\nE\nsed -i 's/^K_PASS=.*/K_PASS=x/' f; printf 'K_PASS=%s\\n' y z; "
                      "echo -e \"A_TOKEN=q r\" >> f; docker run -e \"B_PASSWORD=s t\" i; os.getenv('SECRET_KEY', 'u') "
                      "auth=(\"v\", \"w\") proxy_set_header Authorization \"Basic x\";\n",
                      size);
    case kProgramOutput: return program_output(size);
    // The catalogue's commands (options, pipes, here-strings, lists), key material and key sets,
    // and values given by names nothing else knows.
    case kCommandsAndKeys:
      return repeated("podman login -p a -u b q.io && echo c | gh secret set K <<< d; keytool -storepass e "
                      "mount -o username=f,password=g X_PASSWORD=h&i,j\nclient-key-data: "
                      "LS0tLS1CRUdJTiBSU0EgUFJJVkFURSBLRVktLS0tLQo= {\"kty\":\"oct\",\"k\":\"l\"} "
                      "--relay-blob Zq9vX2mK7pL4nR8tY1wE5uI3oP6aS0dF MY_SALT=9b3f1e7a2c4d8f6b0a1e3c5d7f9b2a4c\n",
                      size);
  }
  return {};
}

double seconds_of(auto&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Arguments: the shape, the size in KiB, the reading (0 the member's data, 1 what was sent back,
// 2 the member's data known to be a shell's command line).
void BM_RedactByShapeAndSize(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  const auto size = static_cast<std::size_t>(state.range(1)) << 10;
  const int reading = static_cast<int>(state.range(2));
  const std::string text = text_of(shape, size);
  const Redactor* redactor = Redactor::shared();
  const RE2 floor(R"((?i)[a-z0-9_-]+[:=]\x01)");
  double redact_total = 0, floor_total = 0;
  for (auto _ : state) {
    const double took = seconds_of([&] {
      benchmark::DoNotOptimize(reading == 1   ? redactor->redact_returned(text)
                               : reading == 2 ? redactor->redact(text, velmoria::text::TextSyntax::shell_command)
                                              : redactor->redact(text));
    });
    floor_total += seconds_of([&] { benchmark::DoNotOptimize(RE2::PartialMatch(text, floor)); });
    redact_total += took;
    state.SetIterationTime(took);
  }
  state.SetLabel(std::string(kShapeNames[shape]) + (reading == 1 ? " returned" : reading == 2 ? " shell" : " kept"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["ratio"] = redact_total / floor_total;
  state.counters["us_per_kib"] = redact_total * 1e6 / static_cast<double>(state.iterations()) / static_cast<double>(size >> 10);
}

void shapes_and_sizes(benchmark::internal::Benchmark* bench) {
  for (int shape = kBackslashes; shape <= kCommandsAndKeys; ++shape)
    for (int kib : {1024, 4096, 8192})
      for (int reading : {0, 1, 2})
        if (reading < 2 || shape == kBackslashes || shape == kNameChains || shape == kSyntaxForms ||
            shape == kShellWords || shape == kCommandViews || shape == kProgramOutput || shape == kCommandsAndKeys)
          bench->Args({shape, kib, reading});
}
BENCHMARK(BM_RedactByShapeAndSize)->Apply(shapes_and_sizes)->UseManualTime()->Unit(benchmark::kMillisecond);

// The callers' caps: an application-log record (its 32 KiB cut) and a program's output as the
// router masks it before cutting (128 KiB), each read as what was sent back.
void BM_RedactAtCallersCaps(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0)) << 10;
  const std::string text = program_output(size);
  const Redactor* redactor = Redactor::shared();
  for (auto _ : state) benchmark::DoNotOptimize(redactor->redact_returned(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_RedactAtCallersCaps)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond);

}  // namespace
