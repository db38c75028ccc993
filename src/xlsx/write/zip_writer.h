// The zip container of a saved workbook: parts made and deflated piece by
// piece on worker threads and written in order, each entry's sizes and CRC
// put into its local header once its data is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tabvane::xlsx::write_detail {

// A part's bytes as pieces (at least one) that can be made independently,
// in any order and on any thread: piece k appends its bytes to `out` and
// they follow those of piece k - 1. A piece should be small (a megabyte or
// so): each is held whole while it is deflated.
struct PartSource {
  std::string name;
  std::size_t pieces = 1;
  std::function<void(std::size_t piece, std::string& out)> write;
};

// A part of one piece, `text`.
PartSource text_part(std::string name, std::string text);

// Where the package's bytes go; every call throws WriteError on failure.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(const char* data, std::size_t n) = 0;
  // Overwrites bytes already written, at `offset`; writing goes on at the end.
  virtual void patch(std::uint64_t offset, const std::string& bytes) = 0;
  // Goes back to `offset`: what is written next replaces the bytes there
  // (and must reach past the old end, since nothing is cut off).
  virtual void rewind(std::uint64_t offset) = 0;
};

// An open file descriptor (POSIX, or the C runtime's on Windows), small
// writes gathered into larger ones; flush() before the file is closed.
class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void write(const char* data, std::size_t n) override;
  void patch(std::uint64_t offset, const std::string& bytes) override;
  void rewind(std::uint64_t offset) override;
  void flush();

 private:
  void write_through(const char* data, std::size_t n);
  void seek(std::uint64_t offset);
  void start_writeback();
  int fd_;
  std::string buffer_;
  std::uint64_t pos_ = 0;        // where the next byte goes
  std::uint64_t written_ = 0;    // the bytes handed to the system, from the start
  std::uint64_t writeback_ = 0;  // where the writeback asked for so far ends
};

// The largest values the classic zip fields hold; above them an entry or
// the archive gets zip64 records. Lower limits are a seam for tests.
struct ZipLimits {
  std::uint64_t max_field = 0xFFFF'FFFEu;  // sizes and offsets (0xFFFFFFFF marks zip64)
  std::uint64_t max_entries = 0xFFFEu;     // entry counts (0xFFFF marks zip64)
};

// Writes a zip archive from its start: each entry's local header and data,
// then the central directory. Every entry has the same fixed time (1980-01-01
// 00:00), so that the same parts give the same bytes. Names are UTF-8 (the
// language encoding flag is set on those that are not ASCII).
class ZipWriter {
 public:
  explicit ZipWriter(ByteSink& out, ZipLimits limits = {}) : out_(out), limits_(limits) {}
  // Starts an entry with its local header; `zip64` leaves room there for
  // sizes that do not fit the classic fields.
  void begin(const std::string& name, bool deflated, bool zip64 = false);
  void data(const std::string& bytes);
  // Ends the entry: its CRC and sizes (uncompressed `size`) go into its
  // local header. When they do not fit there, the entry is taken back and
  // false returned: write it again, begun with `zip64`.
  bool end(std::uint32_t crc, std::uint64_t size);
  // The central directory and its end records; nothing may be added after.
  void finish();

 private:
  struct Entry {
    std::string name;
    bool deflated = false;
    bool zip64 = false;  // the local header has room for 64-bit sizes
    std::uint32_t crc = 0;
    std::uint64_t size = 0, compressed_size = 0, offset = 0;
  };
  static std::string local_header(const Entry& e);
  std::string central_record(const Entry& e) const;
  void put(const std::string& bytes);

  ByteSink& out_;
  ZipLimits limits_;
  std::uint64_t at_ = 0;  // bytes written so far
  std::vector<Entry> entries_;
};

// Makes, compresses and writes every part in order. Level 0 stores; levels
// 1-9 deflate with ISA-L, whose three levels take them in thirds (1-3, 4-6,
// 7-9). Each piece is deflated on its own (a full flush between pieces, so
// none refers back to another), which lets `threads` threads, the caller's
// included, share the pieces out: the bytes are the same for any number of
// threads. Only a few pieces per thread are held at a time.
void write_parts(const std::vector<PartSource>& parts, int level, unsigned threads, ZipWriter& zip);

}  // namespace tabvane::xlsx::write_detail
