// Paths and their UTF-8 texts, the same on every system (on Windows a path
// holds UTF-16, and path::string() would give the ANSI code page there).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tabvane {

// A path from a UTF-8 text.
std::filesystem::path utf8_path(std::string_view text);

// The UTF-8 text of a path, in its own separators.
std::string path_utf8(const std::filesystem::path& path);

}  // namespace tabvane
