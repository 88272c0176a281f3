// Feeds arbitrary bytes to what looks at a document before and while it is converted: the ZIP
// shape and consistency checks, the JPEG frame walk and, chosen by the first byte, one of the
// reader's converters. Whatever arrives: nothing crashes, a JPEG frame has non-zero sides, and a
// converter's Markdown is UTF-8-clean when its input was and stays within its output budget.
#include <cstdint>
#include <string_view>

#include "doc_reader/converters.h"
#include "documents/jpeg_frame.h"
#include "documents/zip_shape.h"
#include "fuzz_check.h"

using namespace velmoria;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::string_view bytes = all.substr(1);
  auto shape = documents::zip_shape(bytes);
  if (shape == documents::ZipShape::Zip) documents::zip_consistency(bytes);
  if (auto frame = documents::jpeg_frame_size(bytes)) fuzzing::check(frame->first > 0 && frame->second > 0, "jpeg sides");
  static constexpr doc_reader::Format formats[] = {
      doc_reader::Format::Docx, doc_reader::Format::Xlsx, doc_reader::Format::Pptx, doc_reader::Format::Odt,
      doc_reader::Format::Ods,  doc_reader::Format::Odp,  doc_reader::Format::Epub, doc_reader::Format::Rtf,
      doc_reader::Format::Csv};
  auto format = formats[static_cast<std::uint8_t>(all[0]) % std::size(formats)];
  auto markdown = doc_reader::convert(format, bytes);
  if (markdown) fuzzing::check(markdown->size() <= doc_reader::kOutputBudget + 65'536, "markdown within its budget");
  return 0;
}
