// Small text conversions shared by the detail sheets, the summary sheet and the command line.
#include "report/texts.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "support/local_time.h"

namespace tabvane {

// Turns paths, numbers, times and durations into display text, and reads a threshold back from
// text. The functions share no state and can be called in any order.
std::string native_separators(std::string_view path) {
  std::string text(path);
  // The cast is for Windows, where the separator is a wide character; there a/b becomes a\b, while
  // on POSIX systems the text stays the same.
  const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
  for (char& ch : text) {
    if (ch == '/') ch = separator;
  }
  return text;
}

std::string shortest_decimal(double value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc{} ? end : buffer);
  // A whole number such as 1 comes out as "1" and gets ".0"; the "n" keeps inf and nan from
  // getting it, the "e" does so for exponents.
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  return text;
}

std::string two_decimals(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

double threshold_value(std::string_view text) {
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Checking end rejects trailing characters: "0.85x" parses up to the x and still throws.
  if (ec != std::errc{} || end != text.data() + text.size()) {
    throw std::invalid_argument("threshold is no number: " + std::string(text));
  }
  return value;
}

std::string detail_sheet_title(std::size_t pair_number) {
  char buffer[32];
  // Two digits are a minimum: 3 gives sh03, 100 gives sh100.
  std::snprintf(buffer, sizeof buffer, "sh%02zu", pair_number);
  return buffer;
}

std::string local_time_text(const char* pattern) {
  const std::tm local = local_now();
  char buffer[64];
  // strftime returns 0 when the result does not fit, which gives an empty text.
  const std::size_t length = std::strftime(buffer, sizeof buffer, pattern, &local);
  return std::string(buffer, length);
}

std::string format_time(double seconds) {
  // Floor division by 60 as floating-point divmod does it.
  auto divmod60 = [](double x) {
    const double mod = std::fmod(x, 60.0);
    const double div = (x - mod) / 60.0;
    double floor_div = std::floor(div);
    // Rounding can leave the quotient just below a whole number; this lifts it back.
    if (div - floor_div > 0.5) floor_div += 1.0;
    return std::pair{floor_div, mod};
  };
  // 3725.5 seconds split into 62 minutes and 5.5 seconds, then 1 hour and 2 minutes: "1:02:5.50".
  const auto [minutes_total, secs] = divmod60(seconds);
  const auto [hours, minutes] = divmod60(minutes_total);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%.0f:%02.0f:%02.2f", hours, minutes, secs);
  return buffer;
}

}  // namespace tabvane
