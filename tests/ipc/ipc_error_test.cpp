/*
 * Builds IpcError values through their factory functions and checks what they give out: the
 * display text, the text without its kind prefix, the JSON string, the sentence mark and equality.
 * The larger tests walk tables of cases, so another wording is one more row. Two of them also
 * capture the log, because a failure that is reworded for the member must leave its original text
 * there, while one that keeps its text must not be logged. The tests share no state, and each log
 * capture lives for a single row.
 */
#include <gtest/gtest.h>

#include "ipc/ipc_error.h"
#include "support/log_capture.h"

namespace velmoria {
namespace {

// Kinds whose text is already a code or a finished sentence, such as scope_access or
// quota_exhausted, give the same string both ways. The others put a prefix before their payload,
// and the prefix stays even when the payload is empty: tenant("") displays "tenant error: " and
// reduces to "".
TEST(IpcError, DisplayAndReducedTexts) {
  struct Case {
    IpcError error;
    std::string display;
    std::string reduced;
  };
  // The status given to bearer_rejected is written into the text, so the 401 here must match the
  // argument in the row that uses it.
  const std::string bearer = "scope_bearer_reconnect_required: runtime rejected this scope's stored bearer (status 401)";
  // An IoError with an empty context shows the system's text alone, with no separator in front of
  // it, as the ENOENT row expects.
  const Case cases[] = {
      {IpcError::personal_access(PersonalAccessFailure::Unlock), "personal_access:v1:unlock", "personal_access:v1:unlock"},
      {IpcError::personal_access(PersonalAccessFailure::SignIn), "personal_access:v1:sign_in", "personal_access:v1:sign_in"},
      {IpcError::personal_access(PersonalAccessFailure::RecoverKey), "personal_access:v1:recover_key", "personal_access:v1:recover_key"},
      {IpcError::personal_access(PersonalAccessFailure::Unknown), "personal_access:v1:unknown", "personal_access:v1:unknown"},
      {IpcError::personal_access(PersonalAccessFailure::AccessEnded), "personal_access:v1:access_ended", "personal_access:v1:access_ended"},
      {IpcError::scope_access(), "scope_access:v1:reconnect", "scope_access:v1:reconnect"},
      {IpcError::not_implemented("fs::read_file"), "not implemented: fs::read_file", "fs::read_file"},
      {IpcError::io(IoError{"", ENOENT}), "io error: No such file or directory", "No such file or directory"},
      {IpcError::tenant(""), "tenant error: ", ""},
      {IpcError::shell("s"), "shell error: s", "s"},
      {IpcError::audit("a"), "audit log error: a", "a"},
      {IpcError::personal_memory("p"), "personal memory store error: p", "p"},
      {IpcError::diagnostics("d"), "diagnostics error: d", "d"},
      {IpcError::mcp("mcp timed out waiting for a response"), "mcp error: mcp timed out waiting for a response",
       "mcp timed out waiting for a response"},
      {IpcError::runtime("abc"), "runtime error: abc", "abc"},
      {IpcError::delivery_unknown("x"), "delivery_unknown: x", "x"},
      {IpcError::bearer_rejected(401), bearer, bearer},
      {IpcError::edge_attestation_refused("edge attestation refused: no"), "edge attestation refused: no",
       "edge attestation refused: no"},
      {IpcError::quota_exhausted("q"), "q", "q"},
      {IpcError::needs_reauth("n"), "n", "n"},
      {IpcError::api_key_missing("OPENAI_API_KEY"), "required API key missing: OPENAI_API_KEY", "OPENAI_API_KEY"},
      {IpcError::max_pool_exhausted("m"), "m", "m"},
      {IpcError::folder_not_allowed("f"), "f", "f"},
      // A payload that itself starts with a prefix shows both: nothing is trimmed.
      {IpcError::runtime("runtime error: inner"), "runtime error: runtime error: inner", "runtime error: inner"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.without_kind_prefix(), c.reduced) << c.display;
  }
}

// A failed file operation the member can do something about reads as a sentence with the way
// forward; the path and the system's text go to the log only. Other failures keep their text.
TEST(IpcError, AFileFailureReadsAsWhatToDo) {
  struct Case {
    IoError error;
    std::string display;
  };
  // This path goes into the contexts below, and the loop then searches the display text for it.
  const std::string path = "/data/Velmoria Studio/.router-config.json.tmp-12-ab";
  // One text for two codes: a full disk (ENOSPC) and a used-up quota (EDQUOT) ask the same of the
  // member.
  const std::string full =
      "io error: Velmoria could not save to this computer because the disk is full. Free some space and try again.";
  const std::string read_only =
      "io error: Velmoria could not save to this computer because the folder is read-only. Make the folder writable "
      "and try again.";
  const Case cases[] = {
      {IoError{"write " + path, ENOSPC}, full},
      {IoError{"", ENOSPC}, full},
      {IoError{"write " + path, EDQUOT}, full},
      {IoError{"create " + path, EROFS}, read_only},
      {IoError{"open " + path, EROFS}, read_only},
      {IoError{"rename " + path, EACCES},
       "io error: Velmoria could not save to this computer because it is not allowed to write to the folder. Check "
       "the folder's permissions and try again."},
      {IoError{"read " + path, EPERM},
       "io error: Velmoria could not read a file on this computer because it is not allowed to open it. Check the "
       "folder's permissions and try again."},
      {IoError{"read " + path, EIO},
       "io error: Velmoria could not read a file on this computer because the disk reported an error. Check the disk "
       "and try again."},
      {IoError{"fsync " + path, EIO},
       "io error: Velmoria could not save to this computer because the disk reported an error. Check the disk and "
       "try again."},
      // The caller's own message, and failures no sentence covers, read as before.
      {IoError{"no app data dir", 0}, "io error: no app data dir"},
      {IoError{"", ENOENT}, "io error: No such file or directory"},
  };
  for (const auto& c : cases) {
    // The capture must exist before the error is built, or a line logged during the conversion
    // would be missed. A new one for each row keeps an earlier row's lines from answering for a
    // later one.
    testing::LogCapture log;
    const IpcError error = IpcError::io(c.error);
    EXPECT_EQ(error.display(), c.display) << c.error.display();
    // A row counts as reworded when its expected text differs from the prefix plus the IoError's
    // own text. For {"no app data dir", 0} both are "io error: no app data dir", so this is false
    // and the log must not hold the line.
    const bool said_otherwise = c.display != "io error: " + c.error.display();
    // What the member no longer reads is in the log, path and system text alike.
    EXPECT_EQ(log.contains("[io] " + c.error.display()), said_otherwise) << c.error.display();
    // Only a reworded row with a context can have had a path taken out of it, so the others are
    // not searched.
    if (!c.error.context.empty() && said_otherwise) {
      EXPECT_EQ(error.display().find(path), std::string::npos);
    }
  }
}

// Here the failure arrives as text without an error code, so words inside the message decide, even
// behind other text: "database or disk is full" is found after "publish audit failed: sqlite: ".
// The sentence replaces the message, but the kind's own prefix stays in front.
TEST(IpcError, ALibrarysOwnWordsReadAsTheProjectsSentence) {
  using K = IpcError::Kind;
  struct Case {
    K kind;
    std::string message;
    std::string display;
    // A part of the expected log text is enough. Empty means that nothing may be logged.
    std::string logged;  // what the log keeps instead
  };
  // Held without a prefix, because audit, mcp and runtime rows each put their own before it.
  const std::string full =
      "Velmoria could not save to this computer because the disk is full. Free some space and try again.";
  // Carries its prefix, since this sentence belongs to the Mcp kind alone: the same "mcp decode: "
  // text under Runtime is left as it is.
  const std::string not_json_rpc =
      "mcp error: The tool server wrote something that is not a tool-server message, so Velmoria stopped talking to "
      "it. Check that its command starts a tool server and prints nothing else on its output, then try again.";
  // The SQLite rows expect the system's text for the matching failure after the library's words,
  // for example "Input/output error" after "disk I/O error".
  const Case cases[] = {
      {K::Audit, "publish audit failed: sqlite: database or disk is full", "audit log error: " + full,
       "[io] publish audit failed: sqlite: database or disk is full: No space left on device"},
      {K::Mcp, "Python failed: OSError: [Errno 28] No space left on device: '/tmp/x'", "mcp error: " + full,
       "[io] Python failed: OSError: [Errno 28]"},
      {K::Runtime, "write /data/x: No space left on device", "runtime error: " + full,
       "[io] write /data/x: No space left on device"},
      {K::Audit, "open: sqlite: attempt to write a readonly database",
       "audit log error: Velmoria could not save to this computer because the folder is read-only. Make the folder "
       "writable and try again.",
       "[io] open: sqlite: attempt to write a readonly database: Read-only file system"},
      {K::Audit, "open: sqlite: unable to open database file",
       "audit log error: Velmoria could not save to this computer because it is not allowed to write to the folder. "
       "Check the folder's permissions and try again.",
       "[io] open: sqlite: unable to open database file: Permission denied"},
      {K::Audit, "sqlite: disk I/O error",
       "audit log error: Velmoria could not save to this computer because the disk reported an error. Check the disk "
       "and try again.",
       "[io] sqlite: disk I/O error: Input/output error"},
      {K::Mcp, "mcp decode: [json.exception.parse_error.101] parse error at line 1, column 1: syntax error",
       not_json_rpc, "[mcp] mcp decode: [json.exception.parse_error.101]"},
      {K::Mcp, "failed to start notes: mcp decode: [json.exception.parse_error.101] x", not_json_rpc,
       "[mcp] failed to start notes: mcp decode:"},
      // A decode failure in another kind's text, and every other text, stays as it was.
      {K::Runtime, "mcp decode: x", "runtime error: mcp decode: x", ""},
      {K::Mcp, "mcp transport: closed", "mcp error: mcp transport: closed", ""},
  };
  for (const auto& c : cases) {
    testing::LogCapture log;
    const IpcError error = IpcError::text(c.kind, c.message);
    EXPECT_EQ(error.display(), c.display);
    // An empty expectation is checked against the whole log, so an unrelated line would fail the
    // row too.
    if (c.logged.empty()) EXPECT_TRUE(log.all().empty()) << c.message;
    else EXPECT_TRUE(log.contains(c.logged)) << c.message;
  }
}

TEST(IpcError, IsASentenceForAPersonOnlyWhereItWasWrittenAsOne) {
  // The mark can be given at creation with sentence(), or added to an existing error with said().
  EXPECT_TRUE(IpcError::sentence(IpcError::Kind::Runtime, "The trip cannot end before it starts.").is_sentence());
  EXPECT_TRUE(IpcError::runtime("The trip cannot end before it starts.").said().is_sentence());
  // A file error is always told in its sentence, and so is what the project words in place of a
  // library's own (a full disk, a tool server's undecodable line).
  EXPECT_TRUE(IpcError::io(IoError{"write /x", 28}).is_sentence());
  EXPECT_TRUE(IpcError::runtime("database or disk is full").is_sentence());
  EXPECT_TRUE(IpcError::mcp("mcp decode: expected value at line 1").is_sentence());
  // The first entry has the same words that were marked above, so the answer cannot come from the
  // wording or the full stop. Without a mark or a rewording, an error is not a sentence.
  for (const IpcError& plain : {IpcError::runtime("The trip cannot end before it starts."), IpcError::mcp("x"),
                                IpcError::tenant("gone"), IpcError::scope_access()})
    EXPECT_FALSE(plain.is_sentence()) << plain.display();
  // The mark changes what the page shows, not which failure it is.
  EXPECT_EQ(IpcError::sentence(IpcError::Kind::Tenant, "gone"), IpcError::tenant("gone"));
}

// The result is a bare JSON string, hence the inner quotes. It has no field for the kind, which
// shows only through the text itself.
TEST(IpcError, CrossesAsAJsonStringOfItsDisplayText) {
  EXPECT_EQ(IpcError::runtime("abc").to_json().dump(), R"("runtime error: abc")");
  EXPECT_EQ(IpcError::scope_access().to_json().dump(), R"("scope_access:v1:reconnect")");
}

// An argument that holds no error becomes a runtime error with a fixed text. One that holds an
// error gives back an equal error, with its kind kept.
TEST(IpcError, UnwrapErrOrRuntime) {
  EXPECT_EQ(unwrap_err_or_runtime({}).display(), "runtime error: runtime returned an unclassified status");
  auto failure = IpcError::tenant("gone");
  EXPECT_EQ(unwrap_err_or_runtime(std::unexpected(failure)), failure);
}

}  // namespace
}  // namespace velmoria
