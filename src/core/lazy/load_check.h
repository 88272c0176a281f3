// Whether a library loads, asked of the loader itself in a process of its own: the small program
// velmoria-library-check (core/lazy/load_check_main.cpp) loads it, with every library it needs, as
// this process would, and finds the functions asked for. Which file each name leads to is the
// loader's own search (its hardware-capability folders, LD_LIBRARY_PATH, its cache), never a copy
// of it. A damaged file ends or stalls that process, not this one; this process opens none of the
// files and only maps the library once the check has passed. Every library bound on first call
// (core/lazy/lazy_binding.h) is checked so from the moment this file is loaded.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/child_process.h"
#include "core/lazy/lazy_binding.h"

namespace velmoria::lazy {

// Longer than a whole cold load of the largest library takes on a busy machine; a name that leads
// to a FIFO holds the loader's open for ever, and is damaged once this has passed.
inline constexpr std::chrono::milliseconds kLoadCheckDeadline{10'000};

// Why the loader cannot load `file` (a soname or a path) whole with what it needs and `functions`,
// in the words of a sentence's parenthesis ("its file … is damaged, …" where its file is at fault,
// "<file>: the file is damaged, …" where a library it needs is, the loader's own words where it
// refuses), and the copy to remove where that file is one no package installed; nothing when it
// can. A check that could not be run says so. Nothing, unchecked, when the check program is not
// installed (said once in the log). Where dpkg lists the file as `package`'s ("-" or null: not
// known), its sum decides too; where no package vouches for it, one real call of the library in
// the check's process does. A pass is kept by the identity of the files
// (core/lazy/kept_verdicts.h) and not asked again while they are unchanged.
std::optional<LoadRefusal> library_fault(const char* file, const std::vector<const char*>& functions,
                                         const char* package = nullptr);

// library_fault's parenthesis alone.
std::optional<std::string> load_fault(const char* file, const std::vector<const char*>& functions,
                                      const char* package = nullptr);

// After the library was opened here: of `mapped` (the files the loader mapped for it in this
// process, core/lazy/lazy_binding.h mapped_since), each one this process has not seen judged
// whole by its exact identity is judged now, by its path; the first refusal is the answer.
std::optional<LoadRefusal> mapped_fault(const char* file, const char* package, const std::vector<const char*>& functions,
                                        const std::vector<std::string>& mapped);

// The same verdict from how the check program's run ended, for `file`: only its own last word
// "whole" carrying `nonce` (handed to it on its input once it runs) passes, never an exit status
// alone.
std::optional<LoadRefusal> load_verdict(const ChildResult& run, const char* file, std::string_view nonce,
                                        std::chrono::milliseconds deadline = kLoadCheckDeadline);

}  // namespace velmoria::lazy
