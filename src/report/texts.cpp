// Small text conversions shared by the detail sheets, the summary sheet and the command line.
#include "report/texts.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tabvane {

std::string native_separators(std::string_view path) {
  std::string text(path);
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
  if (ec != std::errc{} || end != text.data() + text.size()) {
    throw std::invalid_argument("threshold is no number: " + std::string(text));
  }
  return value;
}

std::string column_letters(std::uint32_t col) {
  std::string letters;
  for (; col > 0; col = (col - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (col - 1) % 26));
  return letters;
}

std::string detail_sheet_title(std::size_t pair_number) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "sh%02zu", pair_number);
  return buffer;
}

std::string local_time_text(const char* pattern) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char buffer[64];
  const std::size_t length = std::strftime(buffer, sizeof buffer, pattern, &local);
  return std::string(buffer, length);
}

std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

}  // namespace tabvane
