// `kwbdisc script FOLDER`: a disc description script that holds a host folder, written as
// the blocks that the builder's `Import FOLDER` makes: one data track (Mode 1) with the
// volume, a `Directory` block for every subdirectory and a `File` block with its
// `FileSource` for every file, in byte order of the host names, with the ISO 9660 names that
// `Import` gives them (docs/script-language.md, *Import*).
//
// Results: kExitOk when the script holds every file and directory below FOLDER; 2 when some
// could not be written into it (each named on `err`, and in a comment of the script); 1 when
// FOLDER cannot be read or the script cannot be written.
#pragma once

#include <cstdio>
#include <string>

namespace kwbdisc {

constexpr int kScriptLeftOut = 2;
constexpr int kScriptError = 1;

// Writes the script of `folder` to `outPath` (empty: to `out`).
int write_folder_script(const std::string& folder, const std::string& outPath, std::FILE* out,
                        std::FILE* err);

}  // namespace kwbdisc
