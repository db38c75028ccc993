// What a file that is not an .xlsx workbook is, from its first bytes.
#include "xlsx/read/file_kind.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <system_error>
#include <vector>

#include "support/path_text.h"

namespace tabvane::xlsx {

namespace {

namespace fs = std::filesystem;

constexpr std::array<unsigned char, 8> compound_magic{0xD0, 0xCF, 0x11, 0xE0,
                                                      0xA1, 0xB1, 0x1A, 0xE1};

// Whether the 128-byte compound file directory entry at `entry` is a stream
// named `name`: the name in UTF-16LE from offset 0, its length in bytes with
// the terminating zero at offset 64, the entry type (2, a stream) at 66.
bool stream_named(const unsigned char* entry, std::u16string_view name) {
  const unsigned length = entry[64] | (entry[65] << 8U);
  if (length != (name.size() + 1) * 2 || entry[66] != 2) return false;
  for (std::size_t k = 0; k < name.size(); ++k) {
    if (entry[2 * k] != (name[k] & 0xFFU) || entry[2 * k + 1] != (name[k] >> 8U)) return false;
  }
  return true;
}

enum class Compound { other, encrypted, legacy_workbook };

// What a compound file holds, from the names of its directory entries. The
// entries are 128 bytes long and lie in sectors of 512 or 4096 bytes after
// the 512-byte header, so every one starts at a multiple of 128: the scan
// looks at each such place rather than following the sector chains.
Compound compound_kind(std::ifstream& in) {
  constexpr std::size_t chunk = std::size_t{1} << 20;  // a multiple of 128
  constexpr std::uint64_t scan_limit = std::uint64_t{256} << 20;
  std::vector<unsigned char> buffer(chunk);
  in.clear();
  in.seekg(512);
  bool legacy = false;
  for (std::uint64_t scanned = 0; scanned < scan_limit && in;) {
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(chunk));
    const auto got = static_cast<std::size_t>(in.gcount());
    for (std::size_t at = 0; at + 128 <= got; at += 128) {
      // An encrypted workbook is a compound file holding the package as "EncryptedPackage";
      // an .xls holds its sheets in "Workbook" (or "Book", older).
      if (stream_named(&buffer[at], u"EncryptedPackage")) return Compound::encrypted;
      legacy =
          legacy || stream_named(&buffer[at], u"Workbook") || stream_named(&buffer[at], u"Book");
    }
    scanned += got;
  }
  return legacy ? Compound::legacy_workbook : Compound::other;
}

// Whether `head`, the first bytes of a file, reads as text: a UTF-16 byte
// order mark, or no control character but tab, line feed, form feed,
// carriage return and the end-of-file mark 0x1A.
bool looks_like_text(std::string_view head) {
  if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF")) return true;
  return std::none_of(head.begin(), head.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != 0x1A) || c == 0x7F;
  });
}

// Whether the text `head` begins, after a byte order mark and blanks, with markup.
bool starts_with_markup(std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  const std::size_t first = head.find_first_not_of(" \t\r\n\f");
  return first != std::string_view::npos && head[first] == '<';
}

}  // namespace

std::string not_a_workbook(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) return "no such file";
  if (ec) return {};
  if (status.type() == fs::file_type::directory) return "a folder, not a workbook";
  // Nothing else is opened: a FIFO or a device could block the reading.
  if (status.type() != fs::file_type::regular) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::array<char, 4096> bytes{};
  in.read(bytes.data(), bytes.size());
  const std::string_view head(bytes.data(), static_cast<std::size_t>(in.gcount()));
  if (head.empty()) return "an empty file, not a workbook";
  if (head.size() >= compound_magic.size() &&
      std::equal(compound_magic.begin(), compound_magic.end(), head.begin(),
                 [](unsigned char m, char c) { return m == static_cast<unsigned char>(c); })) {
    switch (compound_kind(in)) {
      case Compound::encrypted:
        return "an encrypted (password-protected) workbook; save it without a password to "
               "compare it";
      case Compound::legacy_workbook:
        return "an old binary .xls workbook, not an .xlsx workbook; save it as .xlsx to compare it";
      case Compound::other:
        return "an OLE compound file, not a zip package: an encrypted (password-protected) "
               "workbook or an old binary workbook; it cannot be read";
    }
  }
  if (head.starts_with("PK\x03\x04")) {
    // An OpenDocument package begins with its stored "mimetype" entry.
    const std::string_view start = head.substr(0, 256);
    if (start.find("application/vnd.oasis.opendocument.spreadsheet") != std::string_view::npos)
      return "an OpenDocument spreadsheet (.ods), not an .xlsx workbook; save it as .xlsx to "
             "compare it";
    if (start.find("application/vnd.oasis.opendocument.") != std::string_view::npos)
      return "an OpenDocument file, not an .xlsx workbook";
    return {};
  }
  if (looks_like_text(head)) {
    return starts_with_markup(head) ? "an XML or HTML file, not an .xlsx workbook"
                                    : "a CSV or text file, not an .xlsx workbook";
  }
  return {};
}

std::string open_failure(const fs::path& path, std::string_view message) {
  std::string kind = not_a_workbook(path);
  if (!kind.empty()) return kind;
  const std::string named = path_utf8(path.filename()) + ": ";
  if (message.starts_with(named)) message.remove_prefix(named.size());
  return std::string(message);
}

}  // namespace tabvane::xlsx
