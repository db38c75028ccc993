// Builds and writes the --summary-json file of tabvane-cli.
#include "cli/summary_json.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "report/texts.h"
#include "support/ascii.h"
#include "support/escape.h"
#include "support/output_path.h"
#include "support/path_text.h"
#include "support/pending_file.h"
#include "support/utf8.h"

namespace tabvane::cli {

namespace {

// Whether two file names in one folder name the same file. On Windows names
// differ in case only name the same file (ASCII letters compared here).
bool same_name(const std::filesystem::path& a, const std::filesystem::path& b) {
#ifdef _WIN32
  return ascii_lower(path_utf8(a)) == ascii_lower(path_utf8(b));
#else
  return a == b;
#endif
}

// Whether writing `a` would write `b`: after following symbolic links, the
// same file system object, or, when one of them does not exist yet, the
// same name in the same folder (folders compared as objects too, so that a
// link to the folder or /proc/self/cwd is no other place).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Both equivalent calls share this error code so that they return false instead of throwing; its
  // value is never looked at.
  std::error_code ec;
  std::filesystem::path target_a;
  std::filesystem::path target_b;
  try {
    target_a = output::save_target(a);
    target_b = output::save_target(b);
  } catch (const std::filesystem::filesystem_error&) {
    return false;  // a link that cannot be followed is refused by output::refusal
  }
  // False here also covers a target that does not exist yet, so the name and folder tests below
  // decide that case. With neither file present, "out/r.json" and "./out/r.json" fail here but
  // match below, on the name r.json and on out being one folder.
  if (std::filesystem::equivalent(target_a, target_b, ec)) return true;
  const std::filesystem::path name_a = target_a.filename();
  const std::filesystem::path name_b = target_b.filename();
  // A path ending in a separator has no file name and names no file. Only name_a needs the test,
  // since an empty name_b cannot equal a non-empty name_a.
  if (name_a.empty() || !same_name(name_a, name_b)) return false;
  // A bare file name has an empty parent path, which equivalent could not look up; "." stands for
  // the current directory instead.
  const auto folder = [](const std::filesystem::path& p) {
    return p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
  };
  return std::filesystem::equivalent(folder(target_a), folder(target_b), ec);
}

std::string shown(const std::filesystem::path& path) { return escape_controls(path_utf8(path)); }

// Writes all of `text` to the open file `fd`; false on a write error.
bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  // One call may take fewer bytes than offered, so the loop goes on from `done`: if the first
  // write takes 4096 of 10000 bytes, the next offers the remaining 5904. An empty text succeeds
  // without a write.
  while (done < text.size()) {
#ifdef _WIN32
    const auto n = ::_write(fd, text.data() + done, static_cast<unsigned>(text.size() - done));
#else
    const auto n = ::write(fd, text.data() + done, text.size() - done);
#endif
    // A signal interrupted the call before it wrote anything, so the same range is offered again.
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes written counts as a failure too; going on would repeat the same call without
    // progress.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

nlohmann::ordered_json summary_json(const RunReport& report, const std::string& saved) {
  // Made an array explicitly, so that a run without pairs gives [] and not null. The ordered type
  // keeps keys as inserted, so the order of the statements here is the order in the file.
  nlohmann::ordered_json pairs = nlohmann::ordered_json::array();
  for (const PairOutcome& pair : report.pairs) {
    // A list made only of two-element lists that start with a string becomes a JSON object, not an
    // array of arrays.
    pairs.push_back({{"sheet", pair.sheet},
                     {"left_sheet", pair.left_name},
                     {"right_sheet", pair.right_name},
                     {"left_rows", pair.left_rows},
                     {"right_rows", pair.right_rows},
                     {"differing_rows", pair.flagged_rows},
                     {"changed_rows", pair.changed_rows},
                     {"left_only_rows", pair.left_only_rows},
                     {"right_only_rows", pair.right_only_rows},
                     {"unchanged_rows", pair.unchanged_rows},
                     {"columns_unparsed", pair.columns_unparsed}});
    // The condition looks at the report and not at the pair, so within one summary either all
    // pairs have these keys or none has.
    if (!report.carried_from.empty()) {
      // This refers to the element just appended and must not be used after another push_back,
      // which may move the elements.
      nlohmann::ordered_json& added = pairs.back();
      // A default-constructed value is null, which lets a script tell "no sheet" from a sheet
      // name.
      added["carried_from_sheet"] = pair.carried_sheet.empty()
                                        ? nlohmann::ordered_json()
                                        : nlohmann::ordered_json(pair.carried_sheet);
      added["carried_rows"] = pair.carried_rows;
      added["uncarried_rows"] = pair.uncarried_rows;
      added["open_rows"] = pair.open_rows;
    }
  }
  nlohmann::ordered_json skipped = nlohmann::ordered_json::array();
  for (const SkippedPair& pair : report.skipped) {
    skipped.push_back({{"sheet", pair.sheet},
                       {"left_sheet", pair.left_name},
                       {"right_sheet", pair.right_name},
                       {"reason", pair.reason}});
  }
  nlohmann::ordered_json summary = {
      {"saved", saved}, {"pairs", std::move(pairs)}, {"skipped", std::move(skipped)}};
  if (!report.carried_from.empty()) {
    nlohmann::ordered_json unmatched = nlohmann::ordered_json::array();
    for (const UnmatchedPrevious& previous : report.unmatched_previous) {
      unmatched.push_back({{"sheet", previous.sheet},
                           {"left_sheet", previous.left_name},
                           {"right_sheet", previous.right_name},
                           {"marked_rows", previous.marked_rows}});
    }
    summary["carried_from"] = report.carried_from;
    summary["previous_unmatched"] = std::move(unmatched);
  }
  return summary;
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    // next moves `pos` past the character it reads, so start .. pos is the character's exact
    // bytes.
    const char32_t cp = utf8::next(text, pos);
    char escape[8];
    if (utf8::is_malformed(cp) || cp < 0x20) {
      const char* named = cp == '\n' ? "\\n" : cp == '\t' ? "\\t" : cp == '\r' ? "\\r" : nullptr;
      if (named != nullptr) {
        out += named;
      } else {
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(cp));
        out += escape;
      }
    } else if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else {
      // Well-formed characters are copied byte for byte, not escaped: a two-byte "é" stays two
      // bytes.
      out.append(text.substr(start, pos - start));
    }
  }
  out += '"';
  return out;
}

namespace {

// Appends `value` laid out as nlohmann's dump(2) lays it out, with strings
// written by json_string.
void dump(const nlohmann::ordered_json& value, std::string& out, std::size_t indent) {
  const bool object = value.is_object();
  if ((object || value.is_array()) && !value.empty()) {
    out += object ? "{\n" : "[\n";
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!first) out += ",\n";
      first = false;
      out.append(indent + 2, ' ');
      if (object) out += json_string(it.key()) + ": ";
      dump(*it, out, indent + 2);
    }
    out += "\n";
    out.append(indent, ' ');
    out += object ? "}" : "]";
  } else if (value.is_string()) {
    out += json_string(value.get_ref<const std::string&>());
  } else {
    // Numbers, null and empty containers end up here; the library writes the last as [] or {} on
    // the same line.
    out += value.dump();
  }
}

}  // namespace

std::string summary_text(const nlohmann::ordered_json& summary) {
  std::string out;
  dump(summary, out, 0);
  return out + "\n";
}

void check_summary_path(const std::filesystem::path& summary, const std::filesystem::path& output,
                        const std::filesystem::path& left, const std::filesystem::path& right,
                        const std::filesystem::path& previous) {
  // An empty text from refusal means the path is accepted. Both inputs are passed along, yet
  // same_file still compares them below.
  if (const std::string refused = output::refusal(summary, {left, right}); !refused.empty())
    throw SummaryError("--summary-json: " + refused);
  // The file is written through a temporary file in its folder: make one now,
  // so that a folder that is missing or cannot be written to fails the
  // command before the run rather than after the result was saved.
  std::filesystem::path target;
  try {
    target = output::save_target(summary);
  } catch (const std::filesystem::filesystem_error& e) {
    throw SummaryError("--summary-json " + shown(summary) + ": " + e.code().message());
  }
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    throw SummaryError("--summary-json " + shown(summary) + ": the folder " + shown(folder) +
                       " does not exist");
  }
  try {
    // The probe lives only to the end of this block; creating it is the whole test.
    const PendingFile probe(target.parent_path());
  } catch (const std::system_error& e) {
    throw SummaryError("--summary-json " + shown(summary) + ": cannot write in the folder " +
                       shown(folder) + ": " + e.code().message());
  }
  const struct {
    const std::filesystem::path& path;
    const char* what;
  } others[] = {{output, "the result workbook"}, {left, "LEFT"}, {right, "RIGHT"}};
  for (const auto& other : others) {
    if (same_file(summary, other.path)) {
      throw SummaryError("--summary-json " + shown(summary) + " names " + other.what +
                         "; choose another file");
    }
  }
  // Without --carry-from the path is empty and there is nothing to compare.
  if (!previous.empty() && same_file(summary, previous)) {
    throw SummaryError("--summary-json " + shown(summary) +
                       " names the previous result (--carry-from); choose another file");
  }
}

void write_file_atomically(const std::filesystem::path& path, const std::string& text) {
  try {
    // Links are followed first, so that the temporary file is made in the folder of the real
    // target and the replacement hits that file, not the link.
    const std::filesystem::path target = output::save_target(path);
    PendingFile file(target.parent_path());
    // errno is read while `file` still exists, before its destructor can run other system calls.
    if (!write_all(file.fd(), text))
      throw std::system_error(errno, std::generic_category(), "write");
    // Reached only once all the text is written; any earlier failure leaves through the catch with
    // the target untouched.
    file.replace(target);
  } catch (const std::exception& e) {
    throw SummaryError("cannot write " + shown(path) + ": " + e.what());
  }
}

bool summary_path_usable(const std::string& summary, const std::string& output,
                         const std::string& left, const std::string& right,
                         const std::string& previous) {
  // Only SummaryError becomes a printed message and false; any other exception passes on to the
  // caller.
  try {
    check_summary_path(utf8_path(summary), utf8_path(output), utf8_path(left), utf8_path(right),
                       previous.empty() ? std::filesystem::path() : utf8_path(previous));
  } catch (const SummaryError& e) {
    std::cerr << "tabvane-cli: " << e.what() << "\n";
    return false;
  }
  return true;
}

bool write_summary(const std::string& summary, const RunReport& report,
                   const std::filesystem::path& saved) {
  std::error_code ec;
  // If the current directory cannot be determined, `ec` is set and the summary shows `saved` as
  // given.
  const std::filesystem::path absolute = std::filesystem::absolute(saved, ec);
  // Checked before the run too; the numbered name a default-named result
  // took is known only now.
  if (same_file(utf8_path(summary), saved)) {
    std::cerr << "tabvane-cli: e: --summary-json " << shown(utf8_path(summary))
              << " names the result workbook, which was saved; the summary was not written\n";
    return false;
  }
  // Building the JSON is inside the try as well, so a failure there is reported like a failed
  // write; the result workbook is already saved by then.
  try {
    write_file_atomically(utf8_path(summary),
                          summary_text(summary_json(report, path_utf8(ec ? saved : absolute))));
  } catch (const std::exception& e) {
    std::cerr << "tabvane-cli: e: " << e.what() << "\n";
    return false;
  }
  return true;
}

}  // namespace tabvane::cli
