// Read-only access to the parts of a zip package, with caps against zip bombs.
#include "xlsx/read/zip_archive.h"

#include <zip.h>

#include <array>
#include <cstring>
#include <fstream>
#include <memory>

#include "xlsx/read/workbook_reader.h"

namespace tabvane::xlsx::detail {
namespace {

constexpr std::array<unsigned char, 8> ole_magic{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

[[noreturn]] void refuse_ole(const std::string& name) {
  throw ReadError(name +
                  ": this is an OLE compound file, not a zip package: an encrypted (password-protected) "
                  "workbook or an old binary workbook; it cannot be read");
}

struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

ZipArchive::ZipArchive(const std::filesystem::path& path) : display_(path.filename().string()) {
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ReadError(display_ + ": cannot open the file");
    std::array<unsigned char, 8> head{};
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    if (in.gcount() == static_cast<std::streamsize>(head.size()) && head == ole_magic) refuse_ole(display_);
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_file_create(path.string().c_str(), 0, -1, &error);
  if (source == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ReadError(display_ + ": cannot open the file: " + text);
  }
  zip_error_fini(&error);
  open_source(source);
}

ZipArchive::ZipArchive(const void* data, std::size_t size, std::string display_name)
    : display_(std::move(display_name)) {
  if (size >= ole_magic.size() && std::memcmp(data, ole_magic.data(), ole_magic.size()) == 0) refuse_ole(display_);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
  zip_error_fini(&error);
  if (source == nullptr) throw ReadError(display_ + ": cannot open the package");
  open_source(source);
}

void ZipArchive::open_source(zip_source* source) {
  zip_error_t error;
  zip_error_init(&error);
  zip_ = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (zip_ == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    zip_source_free(source);
    throw ReadError(display_ + ": not a readable zip package (" + text + ")");
  }
  zip_error_fini(&error);
  const zip_int64_t n = zip_get_num_entries(zip_, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (name == nullptr) continue;
    // Some writers separate folders with backslashes.
    std::string key = ascii_lower(name);
    for (char& c : key) c = c == '\\' ? '/' : c;
    if (!key.empty() && key.front() == '/') key.erase(0, 1);
    // Two entries of one name make the package ambiguous: readers would
    // disagree on which one holds the part.
    if (!index_.emplace(key, static_cast<std::uint64_t>(i)).second) {
      zip_discard(zip_);
      zip_ = nullptr;
      throw ReadError(display_ + ": the package holds two parts named " + key + "; it is ambiguous");
    }
  }
}

ZipArchive::~ZipArchive() {
  if (zip_ != nullptr) zip_discard(zip_);
}

std::optional<std::uint64_t> ZipArchive::index_of(std::string_view name) const {
  if (!name.empty() && name.front() == '/') name.remove_prefix(1);
  auto it = index_.find(ascii_lower(name));
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

bool ZipArchive::contains(std::string_view name) const { return index_of(name).has_value(); }

std::uint64_t ZipArchive::declared_size(std::string_view name) const {
  auto index = index_of(name);
  if (!index) return 0;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_, *index, 0, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0) return 0;
  return st.size;
}

void ZipArchive::stream(std::string_view name, const std::function<void(const char*, std::size_t)>& sink,
                        const InflateLimits& limits) const {
  const std::string part(name);
  auto index = index_of(name);
  if (!index) throw ReadError(display_ + ": the part " + part + " is missing");
  zip_stat_t st;
  zip_stat_init(&st);
  std::uint64_t compressed = 0;
  if (zip_stat_index(zip_, *index, 0, &st) == 0 && (st.valid & ZIP_STAT_COMP_SIZE) != 0) compressed = st.comp_size;
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(zip_, *index, 0));
  if (!file) {
    throw ReadError(display_ + ": cannot read the part " + part + " (" + zip_strerror(zip_) + ")");
  }
  std::array<char, 1 << 16> buffer;
  std::uint64_t total = 0;
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
    if (got < 0) {
      throw ReadError(display_ + ": the part " + part + " is damaged (" + zip_file_strerror(file.get()) + ")");
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    if (total > limits.max_part_bytes) {
      throw ReadError(display_ + ": the part " + part + " inflates past " +
                      std::to_string(limits.max_part_bytes >> 20) + " MiB; refused as a zip bomb");
    }
    if (total > limits.ratio_floor && total / (compressed + 1) > limits.max_ratio) {
      throw ReadError(display_ + ": the part " + part + " inflates more than " + std::to_string(limits.max_ratio) +
                      " times its compressed size; refused as a zip bomb");
    }
    sink(buffer.data(), static_cast<std::size_t>(got));
  }
}

std::string ZipArchive::read(std::string_view name, const InflateLimits& limits) const {
  std::string out;
  stream(name, [&](const char* data, std::size_t n) { out.append(data, n); }, limits);
  return out;
}

}  // namespace tabvane::xlsx::detail
