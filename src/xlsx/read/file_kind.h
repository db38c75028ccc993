// Telling apart the files that are picked for a workbook by mistake, so that
// a failure to open one can say what the file is.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tabvane::xlsx {

// Why the file at `path` is not an .xlsx workbook, when it is one of the
// usual mistakes: no such file, a folder, an empty file, an OpenDocument
// file, an old binary .xls workbook, an encrypted workbook, a CSV or other
// text file, an XML or HTML file. "" when it is none of them (a damaged
// package, say). Reads the file's first bytes only, and of a compound file
// (.xls) the directory entries in its first 256 MiB.
std::string not_a_workbook(const std::filesystem::path& path);

// The message for a failure to open `path` as a workbook, which the reader
// gave as `message`: not_a_workbook's reason when there is one, else
// `message` without a leading "{file name}: " (the caller names the file).
std::string open_failure(const std::filesystem::path& path, std::string_view message);

}  // namespace tabvane::xlsx
