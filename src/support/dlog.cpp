// The rotating diagnostic log: one line per call, appended to tabvane.log in
// the temporary directory, rotated to tabvane_old.log past lmax lines.
#include "support/dlog.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>

#include "support/constants.h"
#include "support/dlog_testing.h"
#include "support/utf8.h"

namespace tabvane {
namespace {

constexpr std::int64_t lmax = 1000;

#ifdef _WIN32
constexpr std::string_view line_end = "\r\n";
#else
constexpr std::string_view line_end = "\n";
#endif

// The log state of the process; guarded by log_mutex.
std::int64_t llines = -1;
std::filesystem::path lfname1;
std::filesystem::path lfname2;
std::mutex log_mutex;

// Lines in `text`: LF, CR and CR LF each end one; an unterminated last line counts.
std::int64_t count_lines(std::string_view text) {
  std::int64_t lines = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++lines;
    } else if (text[i] == '\r') {
      ++lines;
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') ++lines;
  return lines;
}

// The set-up count of the current file: its lines, 0 when absent, lmax + 1
// when it cannot be read or decoded.
std::int64_t initial_count(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return 0;
  if (ec || std::filesystem::is_directory(status)) return lmax + 1;
  std::ifstream in(path, std::ios::binary);
  if (!in) return lmax + 1;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !utf8::valid(text)) return lmax + 1;
  return count_lines(text);
}

// Sets the log up on the first call in the process.
void set_up() {
  llines = 0;
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) return;  // no temporary directory: lfname1 stays empty and every append fails
  lfname1 = dir / (std::string(toolname) + ".log");
  lfname2 = dir / (std::string(toolname) + "_old.log");
  llines = initial_count(lfname1);
}

// The local time now; a zeroed time if the platform cannot tell.
std::tm local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  if (localtime_s(&local, &now) != 0) local = std::tm{};
#else
  if (localtime_r(&now, &local) == nullptr) local = std::tm{};
#endif
  return local;
}

// Appends `line` to the current file; whether it was written whole.
bool append_line(const std::string& line) {
  if (lfname1.empty()) return false;
  std::FILE* f = nullptr;
#ifdef _WIN32
  if (_wfopen_s(&f, lfname1.c_str(), L"ab") != 0) f = nullptr;
#else
  f = std::fopen(lfname1.c_str(), "ab");
#endif
  if (f == nullptr) return false;
  const bool written = std::fwrite(line.data(), 1, line.size(), f) == line.size();
  const bool closed = std::fclose(f) == 0;
  return written && closed;
}

}  // namespace

void dlog(std::string_view message, std::uint_least32_t source_line) {
  try {
    const std::lock_guard lock(log_mutex);
    if (llines == -1) set_up();
    // A message that UTF-8 cannot represent is dropped like any failed append.
    if (!utf8::valid(message)) return;
    std::string line = dlog_testing::format_line(local_now(), source_line, message);
    line += line_end;
    if (!append_line(line)) return;
    ++llines;
    if (llines > lmax) {
      std::error_code ec;
      std::filesystem::rename(lfname1, lfname2, ec);
      llines = 0;
    }
  } catch (...) {
    // The log never stops its caller.
  }
}

namespace dlog_testing {

void reset() {
  const std::lock_guard lock(log_mutex);
  llines = -1;
  lfname1.clear();
  lfname2.clear();
}

std::int64_t line_count() {
  const std::lock_guard lock(log_mutex);
  return llines;
}

std::string format_line(const std::tm& local, std::uint_least32_t line, std::string_view message) {
  char head[64];
  const int n =
      std::snprintf(head, sizeof head, "%02d/%02d/%02d %02d:%02d:%02d, %04lu, ",
                    (local.tm_year + 1900) % 100, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                    local.tm_min, local.tm_sec, static_cast<unsigned long>(line));
  std::string out(head, n > 0 ? static_cast<std::size_t>(n) : 0);
  out += message;
  return out;
}

}  // namespace dlog_testing
}  // namespace tabvane
