// Read-only access to the parts of a zip package, with budgets against zip bombs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct zip;
struct zip_source;

namespace tabvane::xlsx::read_detail {

// Limits on what one part may inflate to. Past `ratio_floor` inflated bytes,
// a part may inflate at most `max_ratio` bytes per compressed byte that the
// inflater actually consumed (never the size the directory declares).
struct InflateLimits {
  std::uint64_t max_part_bytes;  // inflated bytes of one part
  std::uint64_t ratio_floor;     // the ratio is checked once a part inflates past this
  std::uint64_t max_ratio;       // inflated bytes per compressed byte consumed
};

// Parts read whole (workbook, rels, styles, theme) are small and parsed into a
// tree: a real one stays below a few MiB. Sheets and shared strings are
// streamed and may be large. Real parts inflate some 5 to 300 times (long
// repeated strings), and deflate cannot pass about 1030 times; as a bomb of
// short repeated items stays near 400 times, the absolute budgets are the
// guard, and the ratio only refuses early what has grown past real parts.
inline constexpr InflateLimits small_part_limits{std::uint64_t{64} << 20, std::uint64_t{64} << 20,
                                                 1000};
// Shared strings are held whole once read (every item a text of its own), so
// their bytes are the budget of that memory.
inline constexpr InflateLimits streamed_part_limits{std::uint64_t{512} << 20,
                                                    std::uint64_t{256} << 20, 600};
// A sheet's memory is bounded by the cell budget, not by its bytes: a sheet
// at the format's row limit, 1,048,576 rows of 20 cells, is some 900 MiB of
// XML, and one at the cell budget some 4 GiB. Past 256 MiB the ratio still
// stops a bomb early, so only a file of real compressed bytes gets that far.
inline constexpr InflateLimits sheet_part_limits{std::uint64_t{4} << 30, std::uint64_t{256} << 20,
                                                 600};
// Inflated bytes of every part read from one package together: one sheet at
// its limit and the shared strings at theirs.
inline constexpr std::uint64_t default_package_budget =
    sheet_part_limits.max_part_bytes + streamed_part_limits.max_part_bytes;

// Thrown through a read that was asked to stop (see ZipArchive::stop_when):
// not a failure of the file.
struct ReadStopped {};

// An open zip package. Part names are looked up case-insensitively. Every
// part read counts against the package's budget of inflated bytes. Before a
// part is inflated, the sizes its directory entry, local header and data
// descriptor declare are checked against the bytes the entry can occupy (up
// to the next entry, the central directory or the end of the file): a size
// that cannot be true makes the part damaged, and a declared inflated size
// past the ratio limit makes it a bomb, before anything is inflated; nor may
// a part inflate past the size it declares. Not safe for use by several
// threads at once.
class ZipArchive {
 public:
  // Opens a file; an OLE compound file (an encrypted workbook) is refused.
  explicit ZipArchive(const std::filesystem::path& path,
                      std::uint64_t package_budget = default_package_budget);
  // Opens a package held in memory (the bytes must outlive the archive).
  ZipArchive(const void* data, std::size_t size, std::string display_name,
             std::uint64_t package_budget = default_package_budget);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // The file name that errors begin with.
  const std::string& display_name() const { return display_; }
  // Whether the package holds a part of this name (any letter case).
  bool contains(std::string_view name) const;
  // The whole part; throws ReadError when missing, damaged or past the limits.
  // `compressed`, when given, receives the compressed bytes read of it.
  std::string read(std::string_view name, const InflateLimits& limits = small_part_limits,
                   std::uint64_t* compressed = nullptr) const;
  // Feeds the part to `sink` in chunks; throws ReadError when missing, damaged
  // or past the limits. Every chunk is checked against the budgets before
  // `sink` sees it. Returns the compressed bytes read of the part.
  std::uint64_t stream(std::string_view name,
                       const std::function<void(const char*, std::size_t)>& sink,
                       const InflateLimits& limits = streamed_part_limits) const;
  // The inflated size the directory declares for a part (a hint only).
  std::uint64_t declared_size(std::string_view name) const;
  // How many times a part was read so far (each read of a part again counts).
  std::uint64_t parts_read() const { return parts_read_; }
  // Inflated bytes read from the package so far.
  std::uint64_t inflated_bytes() const { return package_used_; }
  // Takes back what was counted since inflated_bytes() returned `mark`: for a
  // part read again from its start, which costs the budget once.
  void uncount_since(std::uint64_t mark) const {
    if (mark < package_used_) package_used_ = mark;
  }
  // Whether `bytes` more would still fit in the package's budget, and counts
  // them: for what an earlier read of a part gave, used again in its place.
  bool fits(std::uint64_t bytes) const { return bytes <= package_budget_ - package_used_; }
  void count(std::uint64_t bytes) const { package_used_ += bytes; }
  // Makes every stream() from now on stop at its next chunk, throwing
  // ReadStopped, once `stop` is requested; an empty token stops nothing.
  void stop_when(std::stop_token stop) const { stop_ = std::move(stop); }

 private:
  // An entry of the central directory as read here, beside libzip's reading.
  struct Entry {
    std::uint64_t header_offset = 0;  // of the local header
    std::uint64_t compressed = 0;
    std::uint64_t size = 0;
    std::uint16_t flags = 0;
    std::string name;  // as stored
  };

  void open_source(zip_source* source);
  std::optional<std::uint64_t> index_of(std::string_view name) const;
  // Reads the central directory into entries_ (empty when it cannot be read).
  void read_directory();
  // `n` bytes of the file at `offset`; false when they are not all there.
  bool read_at(std::uint64_t offset, void* out, std::size_t n) const;
  // The compressed bytes entry `index` can hold; throws ReadError naming
  // `part` when a declared size or offset cannot be true.
  std::uint64_t check_extent(std::uint64_t index, const std::string& part) const;

  mutable std::ifstream file_;             // the file, when read from one
  const unsigned char* memory_ = nullptr;  // the bytes, when read from memory
  std::uint64_t file_size_ = 0;
  std::vector<Entry> entries_;             // by libzip's index, when both readings agree
  std::vector<std::uint64_t> boundaries_;  // local header offsets and the directory's, sorted
  std::string display_;
  zip* zip_ = nullptr;
  std::unordered_map<std::string, std::uint64_t> index_;  // lower-case name -> entry
  std::uint64_t package_budget_;
  mutable std::uint64_t package_used_ = 0;
  mutable std::stop_token stop_;
  mutable std::uint64_t parts_read_ = 0;
};

}  // namespace tabvane::xlsx::read_detail
