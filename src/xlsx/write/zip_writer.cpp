// The zip container of a saved workbook: ISA-L deflate per piece on worker
// threads, CRCs combined with zlib, the archive's records and its output.
#include "xlsx/write/zip_writer.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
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

// Pieces shorter than this are deflated by zlib. With several threads
// deflating at once, ISA-L (2.30, on an AVX-512 machine) has been seen to
// encode the same short final piece, a sheet's 112-byte end, in two
// different (both valid) ways from one save to the next, in about one of
// 500 runs of the save tests under load. zlib's output depends on its input
// alone. Short pieces are the heads and ends of parts and the small parts,
// so this costs no measurable time. Full-size pieces, too, have since been
// seen to come out a few bytes different, far more rarely (about one save in
// 300 with two processes on one processor), in a program that used ISA-L
// alone as well: what a part inflates to is fixed, its deflated bytes are
// not quite.
constexpr std::size_t short_piece = 64 << 10;

// zlib's raw deflate for short pieces, at the writer's level.
class ShortDeflater {
 public:
  explicit ShortDeflater(int level) {
    if (deflateInit2(&z_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw WriteError("cannot deflate a part: zlib could not start");
    }
  }
  ShortDeflater(const ShortDeflater&) = delete;
  ShortDeflater& operator=(const ShortDeflater&) = delete;
  ~ShortDeflater() { deflateEnd(&z_); }

  void run(const std::string& in, bool last, std::string& out) {
    if (deflateReset(&z_) != Z_OK) throw WriteError("cannot deflate a part");
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    out.resize(deflateBound(&z_, static_cast<uLong>(in.size())) + 64);
    std::size_t used = 0;
    for (;;) {
      z_.next_out = reinterpret_cast<Bytef*>(out.data() + used);
      z_.avail_out = static_cast<uInt>(out.size() - used);
      const int rc = deflate(&z_, last ? Z_FINISH : Z_FULL_FLUSH);
      used = out.size() - z_.avail_out;
      if (rc == Z_STREAM_ERROR) throw WriteError("cannot deflate a part");
      // Done once all is read and the output had room to spare.
      if (last ? rc == Z_STREAM_END : z_.avail_in == 0 && z_.avail_out != 0) break;
      out.resize(out.size() * 2);
    }
    out.resize(used);
  }

 private:
  z_stream z_{};
};

// One thread's deflate state, reused piece after piece: ISA-L's for most
// pieces, zlib's (made at the first short piece) for short ones.
class Deflater {
 public:
  explicit Deflater(int level)
      : level_(level), isal_(isal_level(level)), buf_(level_buf_size(isal_)) {}

  // `in` deflated into `out` (replacing its content), as blocks that refer
  // to nothing before them; they end byte-aligned (a full flush), or end the
  // stream when `last`.
  void run(const std::string& in, bool last, std::string& out) {
    if (in.size() < short_piece) {
      if (!short_) short_.emplace(level_);
      short_->run(in, last, out);
      return;
    }
    if (in.size() > 0xFFFF'0000u) throw WriteError("cannot deflate a piece of 4 GiB");
    isal_deflate_init(&s_);
    s_.level = static_cast<std::uint32_t>(isal_);
    s_.level_buf = buf_.data();
    s_.level_buf_size = static_cast<std::uint32_t>(buf_.size());
    s_.gzip_flag = IGZIP_DEFLATE;
    s_.flush = last ? NO_FLUSH : FULL_FLUSH;
    s_.end_of_stream = last ? 1 : 0;
    s_.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(in.data()));
    s_.avail_in = static_cast<std::uint32_t>(in.size());
    const int finished = last ? ZSTATE_END : ZSTATE_NEW_HDR;
    std::size_t used = 0;
    out.resize(in.size() / 4 + 4096);  // markup deflates several times; more when needed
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
  int level_;  // zlib's scale
  int isal_;
  std::vector<std::uint8_t> buf_;
  isal_zstream s_{};
  std::optional<ShortDeflater> short_;
};

// The buffers a thread starts with, and those of every slot, are made by
// the calling thread before the others start, and then reused: pieces made
// and freed on other threads would each grow an allocator arena of their own.
constexpr std::size_t text_reserve = 512 << 10;

struct Piece {
  std::string data;  // deflated or stored
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  bool ready = false;
};

// One thread's means to make pieces: its deflate state and buffers.
class PieceMaker {
 public:
  explicit PieceMaker(int level) {
    if (level > 0) deflater_.emplace(level);
    text_.reserve(text_reserve);
    packed_.reserve(text_reserve / 4);
  }

  void make(const PartSource& part, std::size_t k, Piece& piece) {
    text_.clear();
    part.write(k, text_);
    piece.size = text_.size();
    piece.crc =
        crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>(text_.data()), text_.size());
    if (deflater_) {
      deflater_->run(text_, k + 1 == part.pieces, packed_);
      piece.data.assign(packed_);
    } else {
      piece.data.assign(text_);
    }
  }

 private:
  std::optional<Deflater> deflater_;
  std::string text_, packed_;
};

// Shares the pieces of all parts out among threads; the calling thread
// writes them in order as they become ready and makes pieces meanwhile.
// Pieces are made at most `window_` ahead of the one written next.
class PartWriter {
 public:
  PartWriter(const std::vector<PartSource>& parts, int level, unsigned threads, ZipWriter& zip)
      : parts_(parts), level_(level), threads_(std::max(threads, 1u)), zip_(zip) {
    for (std::size_t p = 0; p < parts.size(); ++p) {
      if (parts[p].pieces == 0) throw WriteError("the part " + parts[p].name + " has no piece");
      for (std::size_t k = 0; k < parts[p].pieces; ++k) tasks_.emplace_back(p, k);
    }
    window_ = 2 * static_cast<std::size_t>(threads_);
    slots_.resize(window_);
    for (Piece& slot : slots_) slot.data.reserve(text_reserve / 8);
    const std::size_t wanted = std::min<std::size_t>(threads_, tasks_.size());
    for (std::size_t t = 0; t < wanted; ++t) makers_.emplace_back(level);
  }

  void run() {
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < makers_.size(); ++t) {
      try {
        helpers.emplace_back([this, t] { help(makers_[t]); });
      } catch (const std::system_error&) {
        break;  // fewer threads do the same work
      }
    }
    try {
      write_all();
    } catch (...) {
      fail();
    }
    {
      const std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    ready_.notify_all();
    for (auto& h : helpers) h.join();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  void write_all() {
    PieceMaker& maker = makers_[0];
    std::unique_lock<std::mutex> lock(lock_);
    while (written_ < tasks_.size() && !stop_) {
      // No other thread touches the slot until written_ passes it.
      Piece& slot = slots_[written_ % window_];
      if (slot.ready) {
        lock.unlock();
        write_piece(tasks_[written_], slot, maker);
        lock.lock();
        slot.ready = false;
        ++written_;
        ready_.notify_all();
      } else if (!make_next(lock, maker)) {
        ready_.wait(lock);
      }
    }
  }

  void help(PieceMaker& maker) {
    try {
      std::unique_lock<std::mutex> lock(lock_);
      while (!stop_ && next_ < tasks_.size()) {
        if (!make_next(lock, maker)) ready_.wait(lock);
      }
    } catch (...) {
      fail();
    }
  }

  // Makes the next piece when it is within the window (`lock` is released
  // meanwhile); false when there is none to make now.
  bool make_next(std::unique_lock<std::mutex>& lock, PieceMaker& maker) {
    if (stop_ || next_ >= tasks_.size() || next_ >= written_ + window_) return false;
    const std::size_t i = next_++;
    // The slot's last piece, task i - window_, is written: written_ is past it.
    Piece& slot = slots_[i % window_];
    lock.unlock();
    maker.make(parts_[tasks_[i].first], tasks_[i].second, slot);
    lock.lock();
    slot.ready = true;
    ready_.notify_all();
    return true;
  }

  void write_piece(std::pair<std::size_t, std::size_t> task, const Piece& piece,
                   PieceMaker& maker) {
    const auto [p, k] = task;
    if (k == 0) {
      zip_.begin(parts_[p].name, level_ > 0);
      crc_ = 0;
      size_ = 0;
    }
    zip_.data(piece.data);
    crc_ = static_cast<std::uint32_t>(
        crc32_combine(crc_, piece.crc, static_cast<z_off_t>(piece.size)));
    size_ += piece.size;
    if (k + 1 == parts_[p].pieces && !zip_.end(crc_, size_)) rewrite_zip64(p, maker);
  }

  // A part too large for the classic fields, once more with zip64 sizes in
  // its local header: the same pieces, made again on this thread.
  void rewrite_zip64(std::size_t p, PieceMaker& maker) {
    zip_.begin(parts_[p].name, level_ > 0, true);
    Piece piece;
    for (std::size_t k = 0; k < parts_[p].pieces; ++k) {
      maker.make(parts_[p], k, piece);
      zip_.data(piece.data);
    }
    if (!zip_.end(crc_, size_)) throw WriteError("cannot write the part " + parts_[p].name);
  }

  void fail() {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!failure_) failure_ = std::current_exception();
    stop_ = true;
    ready_.notify_all();
  }

  const std::vector<PartSource>& parts_;
  int level_;
  unsigned threads_;
  ZipWriter& zip_;
  std::vector<std::pair<std::size_t, std::size_t>> tasks_;  // (part, piece) in writing order
  std::vector<Piece> slots_;                                // task i goes to slot i % window_
  std::deque<PieceMaker> makers_;  // one per thread; the first is the caller's
  std::size_t window_ = 0;
  std::mutex lock_;
  std::condition_variable ready_;
  std::size_t next_ = 0;     // the next task to make
  std::size_t written_ = 0;  // the next task to write
  bool stop_ = false;
  std::exception_ptr failure_;
  std::uint32_t crc_ = 0;  // of the part being written, so far
  std::uint64_t size_ = 0;
};

#ifdef _WIN32
long long write_fd(int fd, const char* data, std::size_t n) {
  return _write(fd, data, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)));
}
long long seek_fd(int fd, std::uint64_t offset) {
  return _lseeki64(fd, static_cast<long long>(offset), SEEK_SET);
}
#else
long long write_fd(int fd, const char* data, std::size_t n) { return ::write(fd, data, n); }
long long seek_fd(int fd, std::uint64_t offset) {
  return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
}
#endif

[[noreturn]] void output_failed(int code) {
  throw WriteError("cannot write the workbook: " + std::generic_category().message(code));
}

constexpr std::size_t sink_buffer = 64 << 10;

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

std::uint16_t name_flags(const std::string& name) {
  const bool ascii = std::all_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? 0 : utf8_names;
}

}  // namespace

PartSource text_part(std::string name, std::string text) {
  auto shared = std::make_shared<const std::string>(std::move(text));
  return {std::move(name), 1, [shared](std::size_t, std::string& out) { out += *shared; }};
}

void write_parts(const std::vector<PartSource>& parts, int level, unsigned threads,
                 ZipWriter& zip) {
  PartWriter(parts, level, threads, zip).run();
}

void FdSink::write(const char* data, std::size_t n) {
  if (buffer_.size() + n > sink_buffer) flush();
  if (n >= sink_buffer) {
    write_through(data, n);
    written_ = std::max(written_, pos_ + n);
    start_writeback();
  } else {
    buffer_.append(data, n);
  }
  pos_ += n;
}

void FdSink::patch(std::uint64_t offset, const std::string& bytes) {
  flush();
  seek(offset);
  write_through(bytes.data(), bytes.size());
  seek(pos_);
}

void FdSink::rewind(std::uint64_t offset) {
  flush();
  seek(offset);
  pos_ = offset;
}

void FdSink::flush() {
  write_through(buffer_.data(), buffer_.size());
  written_ = std::max<std::uint64_t>(written_, pos_);
  buffer_.clear();
  start_writeback();
}

// Asks the system to start writing what it has been handed to the disk, a
// few MiB at a time: the file is flushed to the disk once saved, and that
// wait is shorter for what is already on its way. A request only: what it
// returns changes nothing.
void FdSink::start_writeback() {
#ifdef __linux__
  constexpr std::uint64_t step = std::uint64_t{8} << 20;
  if (written_ - writeback_ < step) return;
  ::sync_file_range(fd_, static_cast<off_t>(writeback_), static_cast<off_t>(written_ - writeback_),
                    SYNC_FILE_RANGE_WRITE);
  writeback_ = written_;
#endif
}

void FdSink::write_through(const char* data, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const long long k = write_fd(fd_, data + done, n - done);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) output_failed(k < 0 ? errno : EIO);
    done += static_cast<std::size_t>(k);
  }
}

void FdSink::seek(std::uint64_t offset) {
  if (seek_fd(fd_, offset) < 0) output_failed(errno);
}

// The local header of `e`; with zip64 room its classic size fields hold the marker.
std::string ZipWriter::local_header(const Entry& e) {
  std::string head;
  put32(head, 0x04034b50);
  put16(head, e.zip64 ? 45 : 20);
  put16(head, name_flags(e.name));
  put16(head, e.deflated ? 8 : 0);
  put16(head, dos_time);
  put16(head, dos_date);
  put32(head, e.crc);
  put32(head, e.zip64 ? zip64_marker : e.compressed_size);
  put32(head, e.zip64 ? zip64_marker : e.size);
  put16(head, e.name.size());
  put16(head, e.zip64 ? 20 : 0);
  head += e.name;
  if (e.zip64) {
    put16(head, 0x0001);
    put16(head, 16);
    put64(head, e.size);
    put64(head, e.compressed_size);
  }
  return head;
}

void ZipWriter::put(const std::string& bytes) {
  out_.write(bytes.data(), bytes.size());
  at_ += bytes.size();
}

void ZipWriter::begin(const std::string& name, bool deflated, bool zip64) {
  if (name.empty() || name.size() > 0xFFFF) throw WriteError("invalid part name: " + name);
  Entry& e = entries_.emplace_back();
  e.name = name;
  e.deflated = deflated;
  e.zip64 = zip64;
  e.offset = at_;
  put(local_header(e));
}

void ZipWriter::data(const std::string& bytes) {
  put(bytes);
  entries_.back().compressed_size += bytes.size();
}

bool ZipWriter::end(std::uint32_t crc, std::uint64_t size) {
  Entry& e = entries_.back();
  e.crc = crc;
  e.size = size;
  if (!e.zip64 && (e.size > limits_.max_field || e.compressed_size > limits_.max_field)) {
    out_.rewind(e.offset);
    at_ = e.offset;
    entries_.pop_back();
    return false;
  }
  out_.patch(e.offset, local_header(e));
  return true;
}

void ZipWriter::finish() {
  const std::uint64_t directory_at = at_;
  for (const Entry& e : entries_) put(central_record(e));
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

// The central directory record of `e`: its zip64 field holds, in this
// order, each value too large for its own field.
std::string ZipWriter::central_record(const Entry& e) const {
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
  put16(rec, extra.empty() && !e.zip64 ? 20 : 45);
  put16(rec, name_flags(e.name));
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
  return rec;
}

}  // namespace tabvane::xlsx::write_detail
