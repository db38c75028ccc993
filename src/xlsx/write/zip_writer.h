// The zip container of a saved workbook: parts made and deflated piece by
// piece on worker threads, then written with their exact sizes and CRC in
// every header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tabvane::xlsx::write_detail {

// A part's bytes as pieces that can be made independently, in any order and
// on any thread: piece k appends its bytes to `out` and they follow those of
// piece k - 1. A piece should be small (a megabyte or so): each is held
// whole while it is deflated.
struct PartSource {
  std::string name;
  std::size_t pieces = 0;
  std::function<void(std::size_t piece, std::string& out)> write;
};

// A part of one piece, `text`.
PartSource text_part(std::string name, std::string text);

// A part ready to be written: its data, deflated or stored.
struct EncodedPart {
  std::string name;
  bool deflated = false;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;  // uncompressed
  std::uint64_t compressed_size = 0;
  std::vector<std::string> chunks;  // the data, in order
};

// Makes and compresses every part. Level 0 stores; levels 1-9 deflate with
// ISA-L, whose three levels take them in thirds (1-3, 4-6, 7-9). Each piece
// is deflated on its own (a full flush between pieces, so none refers back
// to another), which lets `threads` threads, the caller's included, share
// the pieces out: the bytes are the same for any number of threads.
std::vector<EncodedPart> encode_parts(const std::vector<PartSource>& parts, int level,
                                      unsigned threads);

// Where the package's bytes go; throws on failure.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(const char* data, std::size_t n) = 0;
};

// Writes to an open file descriptor (POSIX, or the C runtime's on Windows),
// small writes gathered into larger ones; flush() before the file is closed.
class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void write(const char* data, std::size_t n) override;
  void flush();

 private:
  void write_through(const char* data, std::size_t n);
  int fd_;
  std::string buffer_;
};

// The largest values the classic zip fields hold; above them an entry or
// the archive gets zip64 records. Lower limits are a seam for tests.
struct ZipLimits {
  std::uint64_t max_field = 0xFFFF'FFFEu;  // sizes and offsets (0xFFFFFFFF marks zip64)
  std::uint64_t max_entries = 0xFFFEu;     // entry counts (0xFFFF marks zip64)
};

// Writes a zip archive from its start: each part's local header and data,
// then the central directory. Every entry has the same fixed time (1980-01-01
// 00:00), so that the same parts give the same bytes.
class ZipWriter {
 public:
  explicit ZipWriter(ByteSink& out, ZipLimits limits = {}) : out_(out), limits_(limits) {}
  void add(const EncodedPart& part);
  // The central directory and its end records; nothing may be added after.
  void finish();

 private:
  struct Entry {
    std::string name;
    bool deflated = false;
    std::uint32_t crc = 0;
    std::uint64_t size = 0, compressed_size = 0, offset = 0;
  };
  void put(const std::string& bytes);

  ByteSink& out_;
  ZipLimits limits_;
  std::uint64_t at_ = 0;  // bytes written so far
  std::vector<Entry> entries_;
};

}  // namespace tabvane::xlsx::write_detail
