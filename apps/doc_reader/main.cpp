// velmoria-doc-reader FORMAT < document > markdown
// A PDF is handed, by exec (the same process, so its caller's deadline and limits still hold), to
// velmoria-doc-reader-pdf beside this program: this same file built with VELMORIA_DOC_READER_PDF
// over the PDF converter, so poppler's libraries are loaded only when a PDF is read.
// Exit status: 0 with the Markdown on standard output; 2 when the document cannot be read (the
// reason on standard error); 3 when a resource limit was reached; 64 for a wrong invocation.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/fd_io.h"
#include "doc_reader/converters.h"

namespace {

constexpr std::size_t kMaxInputBytes = 33'554'432;
constexpr rlim_t kAddressSpace = rlim_t{1} << 30;  // 1 GiB

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

#if !defined(VELMORIA_DOC_READER_PDF)
// Replaces this process with the PDF reader beside it; returns only when that cannot be done.
int read_pdf_in_own_program() {
  char self[4096];
  auto n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 2;
  std::string program(self, static_cast<std::size_t>(n));
  program.resize(program.rfind('/') + 1);
  program += "velmoria-doc-reader-pdf";
  char format[] = "pdf";
  char* args[] = {program.data(), format, nullptr};
  ::execv(program.c_str(), args);
  std::fprintf(stderr, "velmoria-doc-reader: the PDF reader %s cannot be started: %s\n", program.c_str(), std::strerror(errno));
  return 2;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  using namespace velmoria::doc_reader;
  if (argc != 2) {
    std::fputs("usage: velmoria-doc-reader FORMAT < document\n", stderr);
    return 64;
  }
  auto format = format_named(argv[1]);
  if (!format) {
    std::fprintf(stderr, "velmoria-doc-reader: unknown format %s\n", argv[1]);
    return 64;
  }
#if !defined(VELMORIA_DOC_READER_PDF)
  if (*format == Format::Pdf) return read_pdf_in_own_program();
#endif
  // The sanitizers reserve far more address space than they use; under them the deadline alone bounds us.
  if (!kSanitized) {
    struct rlimit limit{kAddressSpace, kAddressSpace};
    ::setrlimit(RLIMIT_AS, &limit);
  }
  std::string input;
  char buffer[65536];
  for (;;) {
    auto n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 2;
    if (n == 0) break;
    input.append(buffer, static_cast<std::size_t>(n));
    if (input.size() > kMaxInputBytes) {
      std::fputs("velmoria-doc-reader: the document is larger than the reader takes\n", stderr);
      return 3;
    }
  }
  try {
#if defined(VELMORIA_DOC_READER_PDF)
    auto markdown = *format == Format::Pdf ? pdf_to_markdown(input) : convert(*format, input);
#else
    auto markdown = convert(*format, input);
#endif
    if (!markdown) {
      std::fprintf(stderr, "velmoria-doc-reader: %s\n", markdown.error().reason.c_str());
      return markdown.error().limit ? 3 : 2;
    }
    return velmoria::write_fully(STDOUT_FILENO, *markdown) ? 0 : 2;
  } catch (const std::bad_alloc&) {
    std::fputs("velmoria-doc-reader: out of memory\n", stderr);
    return 3;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmoria-doc-reader: %s\n", e.what());
    return 2;
  }
}
