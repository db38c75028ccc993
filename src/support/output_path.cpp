// Checks of a result path against the inputs and the file already there.
#include "support/output_path.h"

#include <system_error>

#include "support/path_text.h"

namespace tabvane::output {
namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& path) { return path_utf8(path); }

}  // namespace

fs::path save_target(const fs::path& path) {
  fs::path at = path;
  // Links are followed one by one (a relative target is taken from the
  // link's folder); as many hops as the kernel allows before ELOOP.
  for (int hop = 0; hop < 40; ++hop) {
    if (!fs::is_symlink(fs::symlink_status(at))) return at;
    const fs::path to = fs::read_symlink(at);
    at = to.is_absolute() ? to : at.parent_path() / to;
  }
  throw fs::filesystem_error("too many levels of symbolic links", path,
                             std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

std::string refusal(const fs::path& result, const std::vector<fs::path>& inputs) {
  fs::path target;
  try {
    target = save_target(result);
  } catch (const fs::filesystem_error& e) {
    return "cannot follow the link " + shown(result) + ": " + e.code().message();
  }
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(target, ec);
  if (ec && status.type() != fs::file_type::not_found) {
    return "cannot check " + shown(result) + ": " + ec.message();
  }
  if (status.type() == fs::file_type::not_found) {
    if (target != result) return "the link " + shown(result) + " points to no file";
    return {};
  }
  if (status.type() != fs::file_type::regular) {
    return shown(result) +
           " is not a regular file; the result is written only to a new or a "
           "regular file";
  }
  for (const fs::path& input : inputs) {
    std::error_code same_ec;
    if (fs::equivalent(target, input, same_ec)) {
      return shown(result) + " is the input workbook " + shown(input) +
             "; the result must not replace an input";
    }
  }
  return {};
}

fs::path numbered(const fs::path& path, int n) {
  if (n <= 1) return path;
  fs::path name = path.stem();
  name += " (" + std::to_string(n) + ")";
  name += path.extension();
  return path.parent_path() / name;
}

}  // namespace tabvane::output
