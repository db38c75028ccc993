// The zip container of a saved workbook: ISA-L deflate per piece on worker
// threads, CRCs combined with zlib, and the archive's records.
#include "xlsx/write/zip_writer.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "xlsx/write/workbook_writer.h"

namespace tabvane::xlsx::write_detail {
namespace {

// ISA-L's levels 1 to 3 for the levels 1-9 of zlib's scale.
int isal_level(int level) { return std::clamp((level + 2) / 3, 1, 3); }

std::uint32_t level_buf_size(int isal) {
  switch (isal) {
    case 1:
      return ISAL_DEF_LVL1_DEFAULT;
    case 2:
      return ISAL_DEF_LVL2_DEFAULT;
    default:
      return ISAL_DEF_LVL3_DEFAULT;
  }
}

// One deflate stream state, reused piece after piece.
class Deflater {
 public:
  explicit Deflater(int isal) : level_(isal), buf_(level_buf_size(isal)) {}

  // `in` deflated into `out` (replacing its content), as blocks that refer
  // to nothing before them; they end byte-aligned (a full flush), or end the
  // stream when `last`.
  void run(const std::string& in, bool last, std::string& out) {
    if (in.size() > 0xFFFF'0000u) throw WriteError("cannot deflate a piece of 4 GiB");
    isal_deflate_init(&s_);
    s_.level = static_cast<std::uint32_t>(level_);
    s_.level_buf = buf_.data();
    s_.level_buf_size = static_cast<std::uint32_t>(buf_.size());
    s_.gzip_flag = IGZIP_DEFLATE;
    s_.flush = last ? NO_FLUSH : FULL_FLUSH;
    s_.end_of_stream = last ? 1 : 0;
    s_.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(in.data()));
    s_.avail_in = static_cast<std::uint32_t>(in.size());
    const int finished = last ? ZSTATE_END : ZSTATE_NEW_HDR;
    std::size_t used = 0;
    out.resize(in.size() + in.size() / 8 + 1024);
    for (int idle = 0;;) {
      if (out.size() - used < 4096) out.resize(out.size() * 2);
      const auto room =
          static_cast<std::uint32_t>(std::min<std::size_t>(out.size() - used, 1u << 30));
      s_.next_out = reinterpret_cast<std::uint8_t*>(out.data() + used);
      s_.avail_out = room;
      const std::uint32_t before_in = s_.avail_in;
      if (isal_deflate(&s_) != COMP_OK) throw WriteError("cannot deflate a part");
      used += room - s_.avail_out;
      if (s_.avail_in == 0 && s_.internal_state.state == finished) break;
      // A call that neither reads nor writes would repeat forever.
      idle = (before_in == s_.avail_in && room == s_.avail_out) ? idle + 1 : 0;
      if (idle > 2) throw WriteError("cannot deflate a part: the compressor stalled");
    }
    out.resize(used);
  }

 private:
  int level_;
  std::vector<std::uint8_t> buf_;
  isal_zstream s_{};
};

struct Piece {
  std::string data;  // deflated or stored
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};

// Makes and compresses the pieces listed in `tasks`, each taken by the first
// free thread; the result of each lands in its own slot.
void run_pieces(const std::vector<PartSource>& parts,
                const std::vector<std::pair<std::size_t, std::size_t>>& tasks,
                std::vector<std::vector<Piece>>& done, int level, unsigned threads) {
  std::atomic<std::size_t> next{0};
  std::mutex failure_lock;
  std::exception_ptr failure;
  const auto work = [&] {
    try {
      std::optional<Deflater> deflater;
      if (level > 0) deflater.emplace(isal_level(level));
      std::string text, packed;
      for (std::size_t i; (i = next.fetch_add(1)) < tasks.size();) {
        const auto [p, k] = tasks[i];
        text.clear();
        parts[p].write(k, text);
        Piece& piece = done[p][k];
        piece.size = text.size();
        piece.crc =
            crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        if (deflater) {
          deflater->run(text, k + 1 == parts[p].pieces, packed);
          piece.data.assign(packed);
        } else {
          piece.data.assign(text);
        }
      }
    } catch (...) {
      const std::lock_guard<std::mutex> hold(failure_lock);
      if (!failure) failure = std::current_exception();
      next = tasks.size();
    }
  };
  std::vector<std::thread> helpers;
  const std::size_t wanted = std::min<std::size_t>(std::max(threads, 1u), tasks.size());
  for (std::size_t t = 1; t < wanted; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads do the same work
    }
  }
  work();
  for (auto& h : helpers) h.join();
  if (failure) std::rethrow_exception(failure);
}

EncodedPart assemble(const PartSource& source, std::vector<Piece>& pieces, int level) {
  EncodedPart part;
  part.name = source.name;
  for (Piece& piece : pieces) {
    part.crc = static_cast<std::uint32_t>(
        crc32_combine(part.crc, piece.crc, static_cast<z_off_t>(piece.size)));
    part.size += piece.size;
  }
  // An empty part is stored: no data at all.
  part.deflated = level > 0 && part.size > 0;
  if (part.size == 0) return part;
  for (Piece& piece : pieces) {
    part.compressed_size += piece.data.size();
    if (!piece.data.empty()) part.chunks.push_back(std::move(piece.data));
  }
  return part;
}

#ifdef _WIN32
long long write_fd(int fd, const char* data, std::size_t n) {
  return _write(fd, data, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)));
}
#else
long long write_fd(int fd, const char* data, std::size_t n) { return ::write(fd, data, n); }
#endif

constexpr std::size_t sink_buffer = 1 << 20;

void put16(std::string& out, std::uint64_t v) {
  for (int k = 0; k < 2; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}
void put32(std::string& out, std::uint64_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}
void put64(std::string& out, std::uint64_t v) {
  for (int k = 0; k < 8; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

constexpr std::uint32_t dos_time = 0;       // 00:00:00
constexpr std::uint32_t dos_date = 0x0021;  // 1980-01-01
constexpr std::uint32_t unix_file_rw = 0100666u << 16;
constexpr std::uint32_t made_by = 0x0300 | 63;  // Unix, zip 6.3
constexpr std::uint32_t zip64_marker = 0xFFFF'FFFFu;
constexpr std::uint16_t utf8_names = 1u << 11;

bool ascii(const std::string& s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

PartSource text_part(std::string name, std::string text) {
  auto shared = std::make_shared<const std::string>(std::move(text));
  return {std::move(name), 1, [shared](std::size_t, std::string& out) { out += *shared; }};
}

std::vector<EncodedPart> encode_parts(const std::vector<PartSource>& parts, int level,
                                      unsigned threads) {
  std::vector<std::pair<std::size_t, std::size_t>> tasks;
  std::vector<std::vector<Piece>> done(parts.size());
  for (std::size_t p = 0; p < parts.size(); ++p) {
    done[p].resize(parts[p].pieces);
    for (std::size_t k = 0; k < parts[p].pieces; ++k) tasks.emplace_back(p, k);
  }
  run_pieces(parts, tasks, done, level, threads);
  std::vector<EncodedPart> out;
  out.reserve(parts.size());
  for (std::size_t p = 0; p < parts.size(); ++p) out.push_back(assemble(parts[p], done[p], level));
  return out;
}

void FdSink::write(const char* data, std::size_t n) {
  if (buffer_.size() + n > sink_buffer) flush();
  if (n >= sink_buffer) {
    write_through(data, n);
  } else {
    buffer_.append(data, n);
  }
}

void FdSink::flush() {
  write_through(buffer_.data(), buffer_.size());
  buffer_.clear();
}

void FdSink::write_through(const char* data, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const long long k = write_fd(fd_, data + done, n - done);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      throw WriteError(std::string("cannot write the workbook: ") +
                       std::generic_category().message(k < 0 ? errno : EIO));
    }
    done += static_cast<std::size_t>(k);
  }
}

void ZipWriter::put(const std::string& bytes) {
  out_.write(bytes.data(), bytes.size());
  at_ += bytes.size();
}

void ZipWriter::add(const EncodedPart& part) {
  const bool zip64 = part.size > limits_.max_field || part.compressed_size > limits_.max_field;
  std::string head;
  put32(head, 0x04034b50);
  put16(head, zip64 ? 45 : 20);
  put16(head, ascii(part.name) ? 0 : utf8_names);
  put16(head, part.deflated ? 8 : 0);
  put16(head, dos_time);
  put16(head, dos_date);
  put32(head, part.crc);
  put32(head, zip64 ? zip64_marker : part.compressed_size);
  put32(head, zip64 ? zip64_marker : part.size);
  put16(head, part.name.size());
  put16(head, zip64 ? 20 : 0);
  head += part.name;
  if (zip64) {
    put16(head, 0x0001);
    put16(head, 16);
    put64(head, part.size);
    put64(head, part.compressed_size);
  }
  entries_.push_back({part.name, part.deflated, part.crc, part.size, part.compressed_size, at_});
  put(head);
  for (const std::string& chunk : part.chunks) {
    out_.write(chunk.data(), chunk.size());
    at_ += chunk.size();
  }
}

void ZipWriter::finish() {
  const std::uint64_t directory_at = at_;
  for (const Entry& e : entries_) {
    // The zip64 field holds, in this order, each value too large for its own field.
    std::string extra;
    const bool big_size = e.size > limits_.max_field;
    const bool big_packed = e.compressed_size > limits_.max_field;
    const bool big_offset = e.offset > limits_.max_field;
    if (big_size) put64(extra, e.size);
    if (big_packed) put64(extra, e.compressed_size);
    if (big_offset) put64(extra, e.offset);
    std::string rec;
    put32(rec, 0x02014b50);
    put16(rec, made_by);
    put16(rec, extra.empty() ? 20 : 45);
    put16(rec, ascii(e.name) ? 0 : utf8_names);
    put16(rec, e.deflated ? 8 : 0);
    put16(rec, dos_time);
    put16(rec, dos_date);
    put32(rec, e.crc);
    put32(rec, big_packed ? zip64_marker : e.compressed_size);
    put32(rec, big_size ? zip64_marker : e.size);
    put16(rec, e.name.size());
    put16(rec, extra.empty() ? 0 : extra.size() + 4);
    put16(rec, 0);  // comment
    put16(rec, 0);  // disk
    put16(rec, 0);  // internal attributes
    put32(rec, unix_file_rw);
    put32(rec, big_offset ? zip64_marker : e.offset);
    rec += e.name;
    if (!extra.empty()) {
      put16(rec, 0x0001);
      put16(rec, extra.size());
      rec += extra;
    }
    put(rec);
  }
  const std::uint64_t directory_size = at_ - directory_at;
  const std::uint64_t count = entries_.size();
  const bool many = count > limits_.max_entries;
  const bool far = directory_at > limits_.max_field;
  const bool long_directory = directory_size > limits_.max_field;
  std::string end;
  if (many || far || long_directory) {
    const std::uint64_t record_at = at_;
    put32(end, 0x06064b50);
    put64(end, 44);  // the record's size after this field
    put16(end, made_by);
    put16(end, 45);
    put32(end, 0);
    put32(end, 0);
    put64(end, count);
    put64(end, count);
    put64(end, directory_size);
    put64(end, directory_at);
    put32(end, 0x07064b50);
    put32(end, 0);
    put64(end, record_at);
    put32(end, 1);
  }
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  put16(end, many ? 0xFFFF : count);
  put16(end, many ? 0xFFFF : count);
  put32(end, long_directory ? zip64_marker : directory_size);
  put32(end, far ? zip64_marker : directory_at);
  put16(end, 0);
  put(end);
}

}  // namespace tabvane::xlsx::write_detail
