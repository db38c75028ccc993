// Reads the command line's arguments as UTF-8.
#include "cli/utf8_args.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h.
#include <shellapi.h>
#endif

namespace tabvane::cli {

#ifdef _WIN32

namespace {

std::string utf8_of(const wchar_t* wide) {
  // With length -1 the count includes the terminating null: "é.txt" gives 7, cut to 6 below. A
  // count of 1 is an empty argument, 0 a failure; both give an empty text.
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string text(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), n, nullptr, nullptr);
  text.resize(static_cast<std::size_t>(n - 1));
  return text;
}

}  // namespace

Utf8Args::Utf8Args(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // A differing count means the two lists do not correspond, so main()'s own arguments are used.
  if (wide != nullptr && count == argc) {
    for (int k = 0; k < count; ++k) texts_.push_back(utf8_of(wide[k]));
  } else {
    for (int k = 0; k < argc; ++k) texts_.emplace_back(argv[k]);
  }
  if (wide != nullptr) LocalFree(wide);
  SetConsoleOutputCP(CP_UTF8);
  // Pointers are taken only once texts_ is complete, because growing it can move the strings.
  for (std::string& text : texts_) pointers_.push_back(text.data());
  pointers_.push_back(nullptr);
}

#else

Utf8Args::Utf8Args(int argc, char** argv) {
  for (int k = 0; k < argc; ++k) texts_.emplace_back(argv[k]);
  for (std::string& text : texts_) pointers_.push_back(text.data());
  pointers_.push_back(nullptr);
}

#endif

}  // namespace tabvane::cli
