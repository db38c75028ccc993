// Test helper: the entries of a saved package, read back with libzip.
#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tabvane::xlsx::testing {

// Every entry of the zip file at `path`, by name.
inline std::map<std::string, std::string> zip_entries(const std::filesystem::path& path) {
  int err = 0;
  zip_t* z = zip_open(path.string().c_str(), ZIP_RDONLY, &err);
  if (z == nullptr) throw std::runtime_error("cannot open " + path.string());
  std::map<std::string, std::string> out;
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    if (f == nullptr || zip_fread(f, data.data(), st.size) != static_cast<zip_int64_t>(st.size)) {
      zip_close(z);
      throw std::runtime_error("cannot read " + std::string(st.name));
    }
    zip_fclose(f);
    out.emplace(st.name, std::move(data));
  }
  zip_close(z);
  return out;
}

struct ZipEntry {
  std::string name;
  std::uint32_t crc = 0;
  std::string data;  // inflated
};

// Every entry of the zip file at `path`, in the order of its central
// directory, with the checksum it records (libzip checks it on reading).
inline std::vector<ZipEntry> zip_entry_list(const std::filesystem::path& path) {
  int err = 0;
  zip_t* z = zip_open(path.string().c_str(), ZIP_RDONLY, &err);
  if (z == nullptr) throw std::runtime_error("cannot open " + path.string());
  std::vector<ZipEntry> out;
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    ZipEntry entry{st.name, st.crc, std::string(st.size, '\0')};
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    if (f == nullptr ||
        zip_fread(f, entry.data.data(), st.size) != static_cast<zip_int64_t>(st.size)) {
      zip_close(z);
      throw std::runtime_error("cannot read " + std::string(st.name));
    }
    zip_fclose(f);
    out.push_back(std::move(entry));
  }
  zip_close(z);
  return out;
}

// The text between `open` and the next `close` after it ("" when absent).
inline std::string between(const std::string& s, const std::string& open,
                           const std::string& close) {
  const auto a = s.find(open);
  if (a == std::string::npos) return {};
  const auto b = s.find(close, a + open.size());
  return b == std::string::npos ? std::string{} : s.substr(a + open.size(), b - a - open.size());
}

}  // namespace tabvane::xlsx::testing
