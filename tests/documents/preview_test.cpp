/*
 * Follows a document from its place under a folder to the preview shown for it: it is opened
 * beneath a root, its input is read, and the result is finished directly or by an outside reader
 * program. Other tests call single parts of that route, such as the JPEG frame walk, the ZIP
 * checks and the Markdown cut, often with bytes built by hand. Office samples come from a folder
 * generated once per process. The expected values pin exact byte bounds and error texts, so a
 * changed limit or message has to be changed here too.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "core/child_process.h"
#include "core/text/base64.h"
#include "core/text/utf8.h"
#include "documents/jpeg_frame.h"
#include "documents/preview.h"
#include "documents/zip_shape.h"
#include "documents_world.h"
#include "support/temp_dir.h"

namespace velmoria::documents {
namespace {
using testing_world::write_text;
namespace fs = std::filesystem;

// The documents made once for the whole suite by the fixture script.
class Fixtures {
 public:
  // A function-local static is built on the first call, so the script runs once, and only if some
  // test asks for a sample.
  static const fs::path& dir() {
    static Fixtures fixtures;
    return fixtures.dir_.path();
  }

 private:
  // dir_ is initialized before this body runs, so the folder exists when the script is given its
  // path. A constructor cannot use the fatal ASSERT macros, so a failed script prints its error
  // and aborts the whole run.
  Fixtures() {
    auto made = run_child({"/usr/bin/python3", VELMORIA_DOCUMENT_FIXTURES_SCRIPT, dir_.path().string()});
    if (!made || !made->succeeded()) {
      std::fprintf(stderr, "fixtures failed: %s\n", made ? made->stderr_text.c_str() : made.error().display().c_str());
      std::abort();
    }
  }
  velmoria::testing::TempDir dir_{"velmoria-document-fixtures"};
};

std::string bytes_of(const std::string& name) { return *read_file(Fixtures::dir() / name); }

// A baseline (or, with marker 0xC2, progressive) JPEG of the given size with one scan.
std::string jpeg(std::uint16_t width, std::uint16_t height, unsigned char frame_marker = 0xC0) {
  // The offsets matter to the frame walk test: the start marker takes bytes 0 and 1, the APP0
  // marker 2 and 3, the APP0 length 4 and 5.
  std::string j = "\xFF\xD8";
  j += "\xFF\xE0";
  // The byte count is passed because the literal begins with a zero byte, where the plain
  // constructor would stop. The length of 4 counts its own two bytes, so two bytes of payload
  // follow.
  j += std::string("\x00\x04\x00\x00", 4);
  j += "\xFF";
  j.push_back(static_cast<char>(frame_marker));
  // The frame length 0x0B is 11: two for itself, one for the precision, four for the size, one for
  // the component count and three for the single component. Another component would need a larger
  // length.
  j += std::string("\x00\x0B\x08", 3);
  // JPEG stores the height before the width, high byte first: 480 is written as 01 E0, and a width
  // of 640 follows as 02 80.
  j.push_back(static_cast<char>(height >> 8));
  j.push_back(static_cast<char>(height & 0xff));
  j.push_back(static_cast<char>(width >> 8));
  j.push_back(static_cast<char>(width & 0xff));
  j += std::string("\x01\x01\x11\x00", 4);
  j += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
  // Scan data carries no length, so its end is found by looking for a marker. FF 00 is an escaped
  // data byte and FF D0 a restart marker; a walk that stopped at either would miss the real end
  // marker behind them.
  j += std::string("\x12\x34\xFF\x00\x56\xFF\xD0\x78", 8);
  j += "\xFF\xD9";
  return j;
}

struct Previewed {
  velmoria::testing::TempDir dir{"velmoria-preview"};
  // Chains the steps and passes on the first error, so a test sees the refusal of whichever step
  // gave it.
  Expected<DocumentPreview, IpcError> of(const std::string& relative, const DocumentReader& reader = {}) {
    auto opened = open_document_beneath(dir.path(), relative, true);
    if (!opened) return std::unexpected(opened.error());
    auto input = read_preview_input(*opened);
    if (!input) return std::unexpected(input.error());
    // A default reader is an empty std::function and tests false, which selects the real reader
    // program. A test passes its own to count the calls.
    return finish_preview(std::move(*input), reader ? reader : reader_program(VELMORIA_DOC_READER_PATH));
  }
};

TEST(DocumentPreview, TextMarkdownAndPdfBounds) {
  Previewed p;
  // This is the Markdown bound itself, so the file stays whole, while over.md, at 262,143 + 2 =
  // 262,145 bytes, is one byte too long and is cut.
  write_text(p.dir / "exact.md", std::string(262'144, 'a'));
  std::string over = std::string(262'143, 'a') + "\u00E9";  // the bound falls inside the last character
  write_text(p.dir / "over.md", over);
  // Past the bound: a character cut by it goes, an ill-formed byte just before it refuses the text.
  struct Tail {
    const char* name;
    std::string last;  // the bytes that end the first 262,144
    bool refused;
    // The bound less the bytes of the cut character: 262,144 - 2 = 262,142 for the euro sign and
    // 262,144 - 3 = 262,141 for the emoji.
    std::size_t kept;
  };
  const Tail tails[] = {
      {"cut2.md", "\xE2\x82", false, 262'142},       // the first two bytes of the euro sign
      {"cut3.md", "\xF0\x9F\x98", false, 262'141},  // the first three of an emoji
      {"stray.md", "a\xFF", true, 0},                // no character begins with FF
      {"lone.md", "a\x80", true, 0},                 // a continuation byte with no lead
      {"surrogate.md", "\xED\xA0", true, 0},        // the start of an encoded surrogate
  };
  // The padding makes the last bytes end exactly on the bound, and the first AC after it completes
  // the euro sign or the emoji. The other AC bytes are ill-formed, yet those two files are
  // accepted, so text past the bound is not judged.
  for (const auto& t : tails)
    write_text(p.dir / t.name, std::string(262'144 - t.last.size(), 'a') + t.last + "\xAC\xAC\xAC tail");
  for (const auto& t : tails) {
    auto got = p.of(t.name);
    if (t.refused) {
      ASSERT_FALSE(got) << t.name;
      EXPECT_EQ(got.error().display(), "runtime error: document text is not valid UTF-8; open it in its native app")
          << t.name;
    } else {
      ASSERT_TRUE(got) << t.name;
      EXPECT_TRUE(got->truncated) << t.name;
      EXPECT_EQ(got->content->size(), t.kept) << t.name;
    }
  }
  // Longer than the Markdown bound and still expected whole: plain text is not held to 262,144
  // bytes.
  write_text(p.dir / "long.txt", std::string(300'000, 't'));
  write_text(p.dir / "bad.txt", "ok \xff no");
  // The five bytes of the signature are taken off the filler, so this file has exactly 10,485,760
  // bytes and the next has one more.
  write_text(p.dir / "doc.pdf", "%PDF-" + std::string(10'485'760 - 5, 'p'));
  write_text(p.dir / "big.pdf", "%PDF-" + std::string(10'485'761 - 5, 'p'));
  write_text(p.dir / "fake.pdf", "hello");
  // Three letters are no PNG, yet image/png is expected below: the type of this file follows its
  // extension, and its contents are not held against it as those of fake.pdf are.
  write_text(p.dir / "image.png", "png");
  write_text(p.dir / "photo.heic", "heic");
  write_text(p.dir / "data.csv", "a,b\n");

  auto exact = p.of("exact.md");
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->kind, PreviewKind::Markdown);
  EXPECT_EQ(exact->content->size(), 262'144u);
  EXPECT_FALSE(exact->truncated);
  EXPECT_EQ(exact->mime_type, "text/markdown");
  auto cut = p.of("over.md");
  EXPECT_TRUE(cut->truncated);
  EXPECT_EQ(cut->content->size(), 262'143u);
  auto text = p.of("long.txt");
  EXPECT_EQ(text->content->size(), 300'000u);
  EXPECT_FALSE(text->truncated);
  EXPECT_EQ(p.of("bad.txt").error().display(),
            "runtime error: document text is not valid UTF-8; open it in its native app");
  auto pdf = p.of("doc.pdf");
  EXPECT_EQ(pdf->kind, PreviewKind::Pdf);
  // PDF content is carried as base64 and must be decoded before it is measured. The bound applies
  // to the bytes of the file, since the encoded text is a third longer, about 13.98 million
  // characters.
  EXPECT_EQ(text::base64_decode(*pdf->content)->size(), 10'485'760u);
  // The second argument is the truncated flag: true here, where the size stopped the preview, and
  // false for the picture below, which met no limit.
  EXPECT_EQ(*p.of("big.pdf"), DocumentPreview::native_only("application/pdf", true));
  EXPECT_EQ(p.of("fake.pdf").error().display(), "runtime error: document contents do not match the selected file type");
  EXPECT_EQ(*p.of("image.png"), DocumentPreview::native_only("image/png", false));
  EXPECT_EQ(p.of("photo.heic")->mime_type, "image/heic");
  EXPECT_EQ(p.of("data.csv")->kind, PreviewKind::Text);  // a CSV file is shown as text
  EXPECT_EQ(p.of("data.csv")->mime_type, "text/csv");
  // Fixes the JSON form: content is written as null rather than left out, and mime_type becomes
  // mimeType.
  EXPECT_EQ(write_json(*p.of("image.png")).dump(), R"({"kind":"native_only","content":null,"mimeType":"image/png","truncated":false})");
}

TEST(DocumentPreview, SafeOpeningRefusals) {
  Previewed p;
  write_text(p.dir / "notes/a.md", "x");
  write_text(p.dir / "inside.md", "x");
  // Both links lead to places inside the same root, so their refusal shows that a link is refused
  // for being one, at the end of a path or in the middle, and not for leading outside.
  fs::create_symlink(p.dir / "inside.md", p.dir / "link.md");
  fs::create_directory_symlink(p.dir / "notes", p.dir / "linked");
  // A plain blocking open for reading waits on a pipe until a writer comes. None comes here, so an
  // open that waited would hang the test.
  ASSERT_EQ(::mkfifo((p.dir / "pipe.md").c_str(), 0600), 0);
  fs::create_directory(p.dir / "folder.md");
  struct Case {
    std::string path;
    std::string error;
  };
  std::vector<Case> cases{
      {"notes//a.md", ""},
      {"notes/a.md/", ""},
      {"NOTES.MD", "runtime error: document is unavailable"},
      {"../x.md", "runtime error: invalid document path"},
      {"./inside.md", "runtime error: invalid document path"},
      {"/etc/passwd.md", "runtime error: invalid document path"},
      {"noext", "runtime error: document type is not supported"},
      {"a.exe", "runtime error: document type is not supported"},
      {"link.md", "runtime error: document is unavailable"},
      {"linked/a.md", "runtime error: document is unavailable"},
      {"pipe.md", "runtime error: document is not a regular file"},
      {"folder.md", "runtime error: document is not a regular file"},
      {".git/x.md", "runtime error: document path is outside the visible catalog"},
  };
  for (const auto& c : cases) {
    auto r = open_document_beneath(p.dir.path(), c.path, true);
    // An opened document counts as the empty text, so one comparison covers both outcomes.
    EXPECT_EQ(r ? "" : r.error().display(), c.error) << c.path;
  }
}

TEST(DocumentPreview, IworkPackagesShowTheirEmbeddedPreview) {
  Previewed p;
  write_text(p.dir / "a.key/QuickLook/Preview.pdf", "%PDF-1.4 preview");
  // One column of pixels separates this picture from the next: 4000 by 4000 is shown, 4001 by 4000
  // is left to the native app with truncated set.
  write_text(p.dir / "b.key/preview.jpg", jpeg(4000, 4000));
  write_text(p.dir / "c.key/preview.jpg", jpeg(4001, 4000));
  // A progressive picture yields no frame size, as the frame walk test shows, so it is not
  // displayed. No limit was met, so truncated stays false.
  write_text(p.dir / "d.key/preview.jpg", jpeg(100, 100, 0xC2));
  write_text(p.dir / "e.key/Index.zip", "x");
  EXPECT_EQ(p.of("a.key")->kind, PreviewKind::Pdf);
  auto b = p.of("b.key");
  EXPECT_EQ(b->kind, PreviewKind::Image);
  // A shown preview carries the type of the embedded picture, while the native-only answers below
  // carry the type of the document.
  EXPECT_EQ(b->mime_type, "image/jpeg");
  EXPECT_EQ(*p.of("c.key"), DocumentPreview::native_only("application/vnd.apple.keynote", true));
  EXPECT_EQ(*p.of("d.key"), DocumentPreview::native_only("application/vnd.apple.keynote", false));
  EXPECT_EQ(*p.of("e.key"), DocumentPreview::native_only("application/vnd.apple.keynote", false));
}

TEST(DocumentPreview, JpegFrameWalk) {
  // The pair is width and then height, the reverse of their order in the bytes.
  EXPECT_EQ(jpeg_frame_size(jpeg(640, 480)), (std::pair<std::uint32_t, std::uint32_t>{640, 480}));
  EXPECT_EQ(jpeg_frame_size(jpeg(640, 480, 0xC2)), std::nullopt);
  EXPECT_EQ(jpeg_frame_size("\xFF\xD8"), std::nullopt);
  auto whole = jpeg(10, 10);
  EXPECT_EQ(jpeg_frame_size(whole.substr(0, whole.size() - 2)), std::nullopt);  // no end marker
  auto zero = jpeg(0, 10);
  EXPECT_EQ(jpeg_frame_size(zero), std::nullopt);
  std::string long_length = whole;
  // Byte 4 is the high byte of the length: 00 04 becomes 7F 04, which is 32,516, in a picture of
  // 41 bytes.
  long_length[4] = '\x7F';  // the APP0 length runs past the data
  EXPECT_EQ(jpeg_frame_size(long_length), std::nullopt);
}

TEST(DocumentPreview, ZipShapes) {
  // The letters begin a ZIP signature but are too short to hold an end record, and that counts as
  // NotZip rather than Damaged.
  EXPECT_EQ(zip_shape("PK"), ZipShape::NotZip);
  EXPECT_EQ(zip_shape("plain text without a directory"), ZipShape::NotZip);
  EXPECT_EQ(zip_shape(bytes_of("plan.docx")), ZipShape::Zip);
  EXPECT_EQ(zip_shape(bytes_of("two_ends.docx")), ZipShape::Damaged);
  auto docx = bytes_of("plan.docx");
  // The end record is searched from the back, because the same bytes may occur earlier in the
  // data. The edits below are offsets from its start.
  auto end = docx.rfind(std::string("PK\x05\x06", 4));
  auto count_ffff = docx;
  // Offset 10 of the end record holds the total number of entries in two bytes. FFFF is the mark
  // that sends a ZIP reader to a ZIP64 record for the real count.
  count_ffff[end + 10] = '\xFF';
  count_ffff[end + 11] = '\xFF';
  EXPECT_EQ(zip_shape(count_ffff), ZipShape::Damaged);
  auto long_comment = docx;
  // Offset 20 holds the length of the archive comment. The changed length no longer agrees with
  // the bytes that follow, so the record does not end where the file does.
  long_comment[end + 20] = '\x10';
  EXPECT_EQ(zip_shape(long_comment), ZipShape::Damaged);
  EXPECT_EQ(zip_consistency(bytes_of("many.docx")), ZipCheck::TooManyEntries);
  EXPECT_EQ(zip_consistency(bytes_of("duplicate.docx")), ZipCheck::Inconsistent);
  EXPECT_EQ(zip_consistency(docx), ZipCheck::Consistent);
}

TEST(DocumentPreview, OfficeDocumentsThroughTheReader) {
  struct Case {
    std::string file;
    std::string contains;
  };
  std::vector<Case> cases{
      {"plan.docx", "# Quarterly plan\n\nPlain and **bold** words\n\n- First item\n- Second item"},
      {"plan.docx", "| pens | 3 |"},
      // Spaces at a run's edge stay outside its emphasis; a run of spaces alone still separates.
      {"runs.docx", "Plain **bold edge** next\n\na b\n\none two three\n\n"
                    R"(a\*b\_c \[d\] \#e \|f \`g\` \<h\> \\)"
                    "\n\n***both*** not italic\n\nSee [the site](https://example.com/).\n\nx y"},
      {"budget.xlsx", "## Budget\n\n| Item | Cost |\n| --- | --- |\n| Paper | 12 |"},
      {"budget.xlsx", "## Notes"},
      {"deck.pptx", "## Slide 1\n\nOpening words\n\n## Slide 2\n\nClosing words"},
      {"minutes.odt", "## Minutes\n\nDecisions were made."},
      {"stock.ods", "| Cups | 4 |"},
      {"talk.odp", "## Slide 1\n\nSlide text"},
      {"book.epub", "## Preface\n\n- a\n- b\n\n# Chapter One\n\nSee [the site](https://example.org/)."},
  };
  Previewed p;
  for (const auto& c : cases) {
    // Some files are listed twice, for two passages of their text; without overwriting, the second
    // copy would throw.
    fs::copy_file(Fixtures::dir() / c.file, p.dir / c.file, fs::copy_options::overwrite_existing);
    auto preview = p.of(c.file);
    ASSERT_TRUE(preview) << c.file;
    EXPECT_EQ(preview->kind, PreviewKind::ExtractedMarkdown) << c.file;
    // A missing content is searched as empty text, so it fails the check with a message instead of
    // being dereferenced.
    EXPECT_NE(preview->content.value_or("").find(c.contains), std::string::npos) << c.file << ":\n" << preview->content.value_or("");
    EXPECT_EQ(preview->mime_type, office_mime_type(extension_of(c.file).value_or("")));
  }
  // A PDF through the reader's pdf format (the preview itself answers PDF bytes).
  auto pdf = reader_program(VELMORIA_DOC_READER_PATH)("pdf", bytes_of("report.pdf"));
  EXPECT_NE(pdf.markdown.value_or("").find("Annual report text"), std::string::npos);
  auto locked = reader_program(VELMORIA_DOC_READER_PATH)("pdf", bytes_of("locked.pdf"));
  // With neither text nor a limit reported, a locked PDF is told apart from one that ran into a
  // limit.
  EXPECT_FALSE(locked.markdown);
  EXPECT_FALSE(locked.limit);
  auto rtf = reader_program(VELMORIA_DOC_READER_PATH)("rtf", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}Caf\\'e9 \\u8364?\\par Next}");
  EXPECT_EQ(rtf.markdown, "Caf\u00E9 \u20AC\n\nNext");
}

TEST(DocumentPreview, HostileDocumentsEndAsNativeOnly) {
  struct Case {
    std::string file;
    bool truncated;
    bool reader_runs;
  };
  // The ZIP files that fail the checks of the ZipShapes test stop before the reader is started:
  // the damaged one and the one with too many entries set truncated, the one with duplicates does
  // not.
  std::vector<Case> cases{
      {"two_ends.docx", true, false},  // never handed to the reader
      {"two_ends.doc", false, true},   // a legacy file is converted anyway: the reader refuses it
      {"many.docx", true, false},
      {"duplicate.docx", false, false},
      {"bomb.docx", true, true},
      {"deep.docx", true, true},
      {"encrypted.docx", false, true},
      {"deep.rtf", true, true},
      {"bin.rtf", false, true},
  };
  Previewed p;
  for (const auto& c : cases) {
    fs::copy_file(Fixtures::dir() / c.file, p.dir / c.file, fs::copy_options::overwrite_existing);
    int runs = 0;
    auto real = reader_program(VELMORIA_DOC_READER_PATH);
    // Passes each call on to the real reader and counts it. It holds runs and real by reference,
    // so it must not outlive this turn of the loop.
    DocumentReader counting = [&](const std::string& format, const std::string& bytes) {
      ++runs;
      return real(format, bytes);
    };
    auto started = std::chrono::steady_clock::now();
    auto preview = p.of(c.file, counting);
    ASSERT_TRUE(preview) << c.file;
    EXPECT_EQ(preview->kind, PreviewKind::NativeOnly) << c.file;
    EXPECT_EQ(preview->truncated, c.truncated) << c.file;
    EXPECT_EQ(runs > 0, c.reader_runs) << c.file;
    // The time covers opening, checking and reading together. It is taken after the answer, so it
    // catches a slow reader, not one that never returns.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << c.file;
  }
}

// A PDF goes straight to the PDF reader beside the reader program (one start instead of the
// reader's and then the exec'd one's); every other format, and a PDF when no PDF reader is
// beside, goes to the reader.
TEST(DocumentPreview, APdfGoesToThePdfReaderBesideTheReader) {
  velmoria::testing::TempDir with{"velmoria-pdf-beside"};
  velmoria::testing::TempDir without{"velmoria-pdf-absent"};
  // Each script prints its own label and its first argument, so the answer tells which program ran
  // and which format it was given. The newline in the expected texts comes from echo.
  auto script = [](const fs::path& path, std::string_view name) {
    write_text(path, "#!/bin/sh\necho " + std::string(name) + " \"$1\"\n");
    ::chmod(path.c_str(), 0700);
  };
  script(with.path() / "velmoria-doc-reader", "reader");
  // The lookup depends on this name: the file name of the reader with -pdf added, in the same
  // folder.
  script(with.path() / "velmoria-doc-reader-pdf", "pdf-reader");
  script(without.path() / "velmoria-doc-reader", "reader");
  struct Case {
    fs::path folder;
    std::string format;
    std::string ran;
  };
  const std::vector<Case> cases{
      {with.path(), "pdf", "pdf-reader pdf\n"},
      {with.path(), "docx", "reader docx\n"},
      {with.path(), "rtf", "reader rtf\n"},
      {without.path(), "pdf", "reader pdf\n"},
  };
  for (const auto& c : cases) {
    auto answer = reader_program(c.folder / "velmoria-doc-reader")(c.format, "bytes");
    EXPECT_EQ(answer.markdown, c.ran) << c.folder << " " << c.format;
  }
}

// A reader whose Markdown runs past what is kept of its output: the kept beginning is shown, cut
// on a whole character, and the answer says that it was cut.
TEST(DocumentPreview, ALongReaderAnswerIsShownCut) {
  velmoria::testing::TempDir dir{"velmoria-long-reader"};
  const auto script = dir.path() / "reader";
  // The script takes its standard input as the name of the answer to give. The 278,527 letters put
  // every e-acute at an odd offset, so an output limit of an even number of bytes that falls among
  // them splits one in two.
  write_text(script,
             "#!/usr/bin/python3\n"
             "import sys\n"
             "asked = sys.stdin.buffer.read().decode()\n"
             "anchor = '<a id=\"p\"></a>'\n"
             "out = {'wide': 'a' * 278527 + '\\u00e9' * 1000,\n"
             "       'anchors': anchor * 20000 + '\\ntail',\n"
             "       'short': '# Title\\n'}[asked]\n"
             "sys.stdout.buffer.write(out.encode())\n");
  ::chmod(script.c_str(), 0700);
  struct Case {
    const char* asked;
    bool truncated;
    std::size_t longest;  // the content holds at most this many bytes
  };
  // An anchor is 14 bytes, so 20,000 of them take 280,000 before the tail. Once they are stripped,
  // what is left is under the bound, so truncated must come from the cut in the reader's output
  // and not from the final length.
  const Case cases[] = {
      {"wide", true, 262'144},     // the kept output ends inside an e-acute
      {"anchors", true, 262'144},  // what is kept shrinks below the bound once the anchors go
      {"short", false, 8},
  };
  const auto reader = reader_program(script);
  for (const auto& c : cases) {
    // Building the input by hand skips opening and reading a file; the word asked for stands as
    // the whole document.
    auto preview = finish_preview(OfficeInput{c.asked, "rtf"}, reader);
    EXPECT_EQ(preview.kind, PreviewKind::ExtractedMarkdown) << c.asked;
    ASSERT_TRUE(preview.content) << c.asked;
    EXPECT_TRUE(text::is_valid_utf8(*preview.content)) << c.asked;
    EXPECT_LE(preview.content->size(), c.longest) << c.asked;
    EXPECT_EQ(preview.truncated, c.truncated) << c.asked;
  }
  // This answer is cut twice, first where the reader's output is kept and then at the content
  // bound. It has no line break to go back to, so it fills the bound exactly.
  EXPECT_EQ(*finish_preview(OfficeInput{"wide", "rtf"}, reader).content, std::string(262'144, 'a'));
  EXPECT_EQ(*finish_preview(OfficeInput{"short", "rtf"}, reader).content, "# Title\n");
}

TEST(DocumentPreview, ExtractedMarkdownFinishing) {
  EXPECT_EQ(strip_empty_anchors("a<a id=\"p1\"></a>b"), "ab");
  // An id that holds a < is not recognized, so the anchor stays as it is. In the next case the
  // anchor around text stays and only the empty one goes.
  EXPECT_EQ(strip_empty_anchors("a<a id=\"x<y\"></a>b"), "a<a id=\"x<y\"></a>b");
  EXPECT_EQ(strip_empty_anchors("<a id=\"k\">text</a><a id=\"z\"></a>"), "<a id=\"k\">text</a>");
  std::string text(300'000, 'x');
  // The cut goes back to the last line break within the bound and drops the break too: bytes 0 to
  // 261,999 stay, which makes 262,000.
  text[262'000] = '\n';
  auto [cut, truncated] = cut_markdown(text);
  EXPECT_EQ(cut.size(), 262'000u);
  EXPECT_TRUE(truncated);
  // Without a line break the cut falls at the bound. As 262,144 is even, it ends after 131,072
  // whole two-byte characters.
  std::string wide;
  while (wide.size() < 270'000) wide += "\u00E9";
  auto [wide_cut, wide_truncated] = cut_markdown(wide);
  EXPECT_EQ(wide_cut.size(), 262'144u);
  EXPECT_TRUE(wide_truncated);
  auto [whole, whole_truncated] = cut_markdown("short");
  EXPECT_EQ(whole, "short");
  EXPECT_FALSE(whole_truncated);
}

}  // namespace
}  // namespace velmoria::documents
