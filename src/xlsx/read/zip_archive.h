// Read-only access to the parts of a zip package, with caps against zip bombs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

struct zip;
struct zip_source;

namespace tabvane::xlsx::detail {

// Limits on what one part may inflate to.
struct InflateLimits {
  std::uint64_t max_part_bytes;   // inflated bytes of one part
  std::uint64_t ratio_floor;      // the ratio is checked once a part inflates past this
  std::uint64_t max_ratio;        // inflated bytes per compressed byte
};

// Parts read whole (workbook, rels, styles, theme) are small; sheets and
// shared strings are streamed and may be large. Real sheet XML inflates some
// 5 to 50 times; deflate cannot pass about 1030 times, which a bomb nears.
inline constexpr InflateLimits small_part_limits{std::uint64_t{256} << 20, std::uint64_t{16} << 20, 200};
inline constexpr InflateLimits streamed_part_limits{std::uint64_t{4} << 30, std::uint64_t{32} << 20, 200};

// An open zip package. Part names are looked up case-insensitively.
class ZipArchive {
 public:
  // Opens a file; an OLE compound file (an encrypted workbook) is refused.
  explicit ZipArchive(const std::filesystem::path& path);
  // Opens a package held in memory (the bytes must outlive the archive).
  ZipArchive(const void* data, std::size_t size, std::string display_name);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Whether the package holds a part of this name (any letter case).
  bool contains(std::string_view name) const;
  // The whole part; throws ReadError when missing or past the limits.
  std::string read(std::string_view name, const InflateLimits& limits = small_part_limits) const;
  // Feeds the part to `sink` in chunks; throws ReadError when missing or past the limits.
  void stream(std::string_view name, const std::function<void(const char*, std::size_t)>& sink,
              const InflateLimits& limits = streamed_part_limits) const;
  // The inflated size the directory declares for a part (a hint only).
  std::uint64_t declared_size(std::string_view name) const;

 private:
  void open_source(zip_source* source);
  std::optional<std::uint64_t> index_of(std::string_view name) const;
  std::string display_;
  zip* zip_ = nullptr;
  std::unordered_map<std::string, std::uint64_t> index_;  // lower-case name -> entry
};

// The lower-case form of an ASCII name.
std::string ascii_lower(std::string_view s);

}  // namespace tabvane::xlsx::detail
