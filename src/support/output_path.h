// Where a result may be written: the checks that the command line and the
// window make before a run, and the names a save uses.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tabvane::output {

// Why `result` cannot take the result workbook of a run over `inputs`, as
// one sentence naming the path; "" when it can. Refused: a link that points
// to nothing (or to itself), an existing file that is not a regular file
// (a folder, a device, a FIFO, a socket, also behind links), and the same
// file as one of the inputs, however it is named (compared as files:
// device and inode, not as texts).
std::string refusal(const std::filesystem::path& result,
                    const std::vector<std::filesystem::path>& inputs);

// The file that a save to `path` creates or replaces: `path` itself, or,
// when `path` is a symbolic link, the file it points to in the end, so that
// the link stays and its target gets the result. Throws
// std::filesystem::filesystem_error for a link that cannot be followed.
std::filesystem::path save_target(const std::filesystem::path& path);

// "STEM (n).EXT" beside `path`, the n-th candidate of a name that must not
// replace a file ("result.xlsx" -> "result (2).xlsx"); n = 1 gives `path`.
std::filesystem::path numbered(const std::filesystem::path& path, int n);

}  // namespace tabvane::output
