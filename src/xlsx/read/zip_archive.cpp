// Read-only access to the parts of a zip package, with budgets against zip bombs.
#include "xlsx/read/zip_archive.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "support/ascii.h"
#include "support/path_text.h"
#include "xlsx/read/workbook_reader.h"

namespace tabvane::xlsx::read_detail {
namespace {

constexpr std::array<unsigned char, 8> ole_magic{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

[[noreturn]] void refuse_ole(const std::string& name) {
  throw ReadError(
      name +
      ": this is an OLE compound file, not a zip package: an encrypted (password-protected) "
      "workbook or an old binary workbook; it cannot be read");
}

struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

ZipArchive::ZipArchive(const std::filesystem::path& path, std::uint64_t package_budget)
    : file_(path, std::ios::binary),
      display_(path_utf8(path.filename())),
      package_budget_(package_budget) {
  {
    if (!file_) throw ReadError(display_ + ": cannot open the file");
    std::array<unsigned char, 8> head{};
    file_.read(reinterpret_cast<char*>(head.data()), head.size());
    if (file_.gcount() == static_cast<std::streamsize>(head.size()) && head == ole_magic)
      refuse_ole(display_);
  }
  zip_error_t error;
  zip_error_init(&error);
#ifdef _WIN32
  // The wide name: the narrow one is taken in the ANSI code page there.
  zip_source_t* source = zip_source_win32w_create(path.c_str(), 0, -1, &error);
#else
  zip_source_t* source = zip_source_file_create(path.c_str(), 0, -1, &error);
#endif
  if (source == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ReadError(display_ + ": cannot open the file: " + text);
  }
  zip_error_fini(&error);
  open_source(source);
  file_.clear();
  file_.seekg(0, std::ios::end);
  const std::streamoff size = file_.tellg();
  if (size > 0) {
    file_size_ = static_cast<std::uint64_t>(size);
    read_directory();
  }
}

ZipArchive::ZipArchive(const void* data, std::size_t size, std::string display_name,
                       std::uint64_t package_budget)
    : memory_(static_cast<const unsigned char*>(data)),
      file_size_(size),
      display_(std::move(display_name)),
      package_budget_(package_budget) {
  if (size >= ole_magic.size() && std::memcmp(data, ole_magic.data(), ole_magic.size()) == 0)
    refuse_ole(display_);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
  zip_error_fini(&error);
  if (source == nullptr) throw ReadError(display_ + ": cannot open the package");
  open_source(source);
  read_directory();
}

bool ZipArchive::read_at(std::uint64_t offset, void* out, std::size_t n) const {
  if (offset > file_size_ || n > file_size_ - offset) return false;
  if (n == 0) return true;  // `out` may be null for an empty buffer
  if (memory_ != nullptr) {
    std::memcpy(out, memory_ + offset, n);
    return true;
  }
  file_.clear();
  file_.seekg(static_cast<std::streamoff>(offset));
  file_.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
  return file_.gcount() == static_cast<std::streamsize>(n);
}

namespace {

std::uint16_t get16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t get64(const unsigned char* p) {
  return get32(p) | (static_cast<std::uint64_t>(get32(p + 4)) << 32);
}

constexpr std::uint32_t marker32 = 0xFFFFFFFFu;

// Replaces the classic fields that hold the zip64 marker by the values of a
// zip64 extra field (in its order: size, compressed size, offset).
void apply_zip64(const unsigned char* extra, std::size_t length, std::uint64_t* size,
                 std::uint64_t* compressed, std::uint64_t* offset) {
  for (std::size_t at = 0; at + 4 <= length;) {
    const std::uint16_t id = get16(extra + at);
    const std::size_t n = get16(extra + at + 2);
    if (at + 4 + n > length) return;
    if (id == 0x0001) {
      std::size_t k = at + 4;
      for (std::uint64_t* field : {size, compressed, offset}) {
        if (field == nullptr || *field != marker32) continue;
        if (k + 8 > at + 4 + n) return;
        *field = get64(extra + k);
        k += 8;
      }
      return;
    }
    at += 4 + n;
  }
}

}  // namespace

void ZipArchive::read_directory() {
  // The end of central directory record, the last one whose comment ends the file.
  const std::uint64_t tail = std::min<std::uint64_t>(file_size_, 22 + 0xFFFF);
  std::vector<unsigned char> end(tail);
  if (tail < 22 || !read_at(file_size_ - tail, end.data(), end.size())) return;
  std::optional<std::size_t> eocd;
  for (std::size_t k = tail - 22 + 1; k-- > 0;) {
    if (get32(&end[k]) == 0x06054B50 && k + 22 + get16(&end[k + 20]) == tail) {
      eocd = k;
      break;
    }
  }
  if (!eocd) return;
  const unsigned char* e = &end[*eocd];
  std::uint64_t count = get16(e + 10);
  std::uint64_t cd_size = get32(e + 12);
  std::uint64_t cd_offset = get32(e + 16);
  const std::uint64_t eocd_offset = file_size_ - tail + *eocd;
  if (count == 0xFFFF || cd_size == marker32 || cd_offset == marker32) {
    unsigned char locator[20];
    unsigned char record[56];
    if (eocd_offset < 20 || !read_at(eocd_offset - 20, locator, sizeof locator) ||
        get32(locator) != 0x07064B50 || !read_at(get64(locator + 8), record, sizeof record) ||
        get32(record) != 0x06064B50)
      return;
    count = get64(record + 32);
    cd_size = get64(record + 40);
    cd_offset = get64(record + 48);
  }
  if (cd_offset > eocd_offset || cd_size > eocd_offset - cd_offset ||
      count != static_cast<std::uint64_t>(zip_get_num_entries(zip_, 0)) || count > cd_size / 46)
    return;
  std::vector<unsigned char> cd(cd_size);
  if (!read_at(cd_offset, cd.data(), cd.size())) return;
  std::vector<Entry> entries;
  entries.reserve(count);
  for (std::size_t at = 0; entries.size() < count;) {
    if (at + 46 > cd.size() || get32(&cd[at]) != 0x02014B50) return;
    const unsigned char* h = &cd[at];
    Entry entry;
    entry.flags = get16(h + 8);
    entry.compressed = get32(h + 20);
    entry.size = get32(h + 24);
    entry.header_offset = get32(h + 42);
    const std::size_t name = get16(h + 28), extra = get16(h + 30), comment = get16(h + 32);
    if (at + 46 + name + extra + comment > cd.size()) return;
    entry.name.assign(reinterpret_cast<const char*>(h + 46), name);
    apply_zip64(h + 46 + name, extra, &entry.size, &entry.compressed, &entry.header_offset);
    at += 46 + name + extra + comment;
    // The same entry as libzip reads at this index, or no check can name it.
    zip_stat_t st;
    zip_stat_init(&st);
    const auto index = static_cast<zip_uint64_t>(entries.size());
    const char* raw = zip_get_name(zip_, index, ZIP_FL_ENC_RAW);
    if (zip_stat_index(zip_, index, 0, &st) != 0 || raw == nullptr || entry.name != raw ||
        (st.valid & ZIP_STAT_COMP_SIZE) == 0 || st.comp_size != entry.compressed ||
        (st.valid & ZIP_STAT_SIZE) == 0 || st.size != entry.size)
      return;
    entries.push_back(std::move(entry));
  }
  boundaries_.clear();
  for (const Entry& entry : entries) boundaries_.push_back(entry.header_offset);
  boundaries_.push_back(cd_offset);
  std::sort(boundaries_.begin(), boundaries_.end());
  entries_ = std::move(entries);
}

std::uint64_t ZipArchive::check_extent(std::uint64_t index, const std::string& part) const {
  const auto damaged = [&](const std::string& why) -> std::uint64_t {
    throw ReadError(display_ + ": the part " + part + " is damaged (" + why + ")");
  };
  if (index >= entries_.size())
    return damaged("its directory entry cannot be read the same way twice");
  const Entry& entry = entries_[index];
  const std::uint64_t directory = boundaries_.back();
  unsigned char local[30];
  if (entry.header_offset >= directory || !read_at(entry.header_offset, local, sizeof local) ||
      get32(local) != 0x04034B50)
    return damaged("its local header is not where the directory places it");
  const std::uint64_t data = entry.header_offset + 30 + get16(local + 26) + get16(local + 28);
  // The entry's bytes end where the next entry, or the central directory, begins.
  const std::uint64_t limit =
      *std::upper_bound(boundaries_.begin(), boundaries_.end(), entry.header_offset);
  if (data > limit) return damaged("its local header reaches past the next entry");
  const std::uint64_t room = limit - data;
  const auto check = [&](std::uint64_t declared, const char* where) {
    if (declared <= room) return;
    damaged(std::string("the compressed size its ") + where + " declares, " +
            std::to_string(declared) + " bytes, reaches past " +
            (data + declared > file_size_ ? "the end of the file" : "the next entry") +
            "; it can hold at most " + std::to_string(room));
  };
  check(entry.compressed, "directory entry");
  std::uint64_t local_size = get32(local + 22), local_compressed = get32(local + 18);
  const std::size_t local_extra = get16(local + 28);
  if (local_compressed == marker32 && local_extra > 0) {
    std::vector<unsigned char> extra(local_extra);
    if (read_at(entry.header_offset + 30 + get16(local + 26), extra.data(), extra.size()))
      apply_zip64(extra.data(), extra.size(), &local_size, &local_compressed, nullptr);
  }
  // With a data descriptor the local header may leave the sizes at 0.
  if ((entry.flags & 0x08) == 0 || local_compressed != 0) check(local_compressed, "local header");
  if ((entry.flags & 0x08) != 0 && entry.compressed <= room) {
    // The data descriptor after the data, with or without its signature.
    unsigned char descriptor[16];
    const std::uint64_t after = data + entry.compressed;
    if (read_at(after, descriptor, sizeof descriptor)) {
      const std::size_t skip = get32(descriptor) == 0x08074B50 ? 4 : 0;
      if (skip + 8 <= sizeof descriptor && get32(descriptor + skip) != 0) {
        check(get32(descriptor + skip + 4), "data descriptor");
      }
    }
  }
  return room;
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
    std::string key = tabvane::ascii_lower(name);
    for (char& c : key) c = c == '\\' ? '/' : c;
    if (!key.empty() && key.front() == '/') key.erase(0, 1);
    // Two entries of one name make the package ambiguous: readers would
    // disagree on which one holds the part.
    if (!index_.emplace(key, static_cast<std::uint64_t>(i)).second) {
      zip_discard(zip_);
      zip_ = nullptr;
      throw ReadError(display_ + ": the package holds two parts named " + key +
                      "; it is ambiguous");
    }
  }
}

ZipArchive::~ZipArchive() {
  if (zip_ != nullptr) zip_discard(zip_);
}

std::optional<std::uint64_t> ZipArchive::index_of(std::string_view name) const {
  if (!name.empty() && name.front() == '/') name.remove_prefix(1);
  auto it = index_.find(tabvane::ascii_lower(name));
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

namespace {

// One part's inflated bytes, counted against its limits and the package
// budget before anything downstream sees them.
class Inflow {
 public:
  Inflow(const std::string& file, std::string part, const InflateLimits& limits,
         std::uint64_t package_budget, std::uint64_t& package_used, std::uint64_t declared)
      : file_(file),
        part_(std::move(part)),
        limits_(limits),
        package_budget_(package_budget),
        package_used_(package_used),
        declared_(declared) {}

  // Accounts for `produced` more inflated bytes, `consumed` compressed bytes
  // having been consumed in all; throws ReadError past a limit.
  void charge(std::uint64_t produced, std::uint64_t consumed) {
    consumed_ = consumed;
    total_ += produced;
    if (total_ > declared_) {
      damaged("it inflates past the " + std::to_string(declared_) +
              " bytes its directory entry declares");
    }
    if (total_ > limits_.max_part_bytes) {
      refuse("the part " + part_ + " inflates past " + mib(limits_.max_part_bytes) +
             " (the limit of one part)");
    }
    if (produced > package_budget_ - package_used_) {
      refuse("the parts read up to " + part_ + " inflate past " + mib(package_budget_) +
             " (the limit of one workbook)");
    }
    package_used_ += produced;
    if (total_ > limits_.ratio_floor && total_ / limits_.max_ratio > consumed) {
      refuse("the part " + part_ + " inflates more than " + std::to_string(limits_.max_ratio) +
             " times the " + std::to_string(consumed) + " compressed bytes read of it (past " +
             mib(limits_.ratio_floor) + ")");
    }
  }

  // The compressed bytes consumed so far.
  std::uint64_t consumed() const { return consumed_; }

  [[noreturn]] void damaged(const std::string& why) const {
    throw ReadError(file_ + ": the part " + part_ + " is damaged (" + why + ")");
  }

 private:
  static std::string mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }
  [[noreturn]] void refuse(const std::string& what) const {
    throw ReadError(file_ + ": " + what + "; refused as a zip bomb");
  }

  const std::string& file_;
  std::string part_;
  const InflateLimits& limits_;
  std::uint64_t package_budget_;
  std::uint64_t& package_used_;
  std::uint64_t declared_;  // the inflated size the directory declares
  std::uint64_t total_ = 0;
  std::uint64_t consumed_ = 0;
};

constexpr std::size_t chunk_size = std::size_t{1} << 16;

// What the inflater's failure status says about the data.
const char* inflate_problem(int status) {
  switch (status) {
    case ISAL_INVALID_BLOCK:
      return "invalid block";
    case ISAL_INVALID_SYMBOL:
      return "invalid code";
    case ISAL_INVALID_LOOKBACK:
      return "invalid distance too far back";
    default:
      return "invalid compressed data";
  }
}

// Inflates raw deflate data from `file` chunk by chunk, charging every output
// chunk to `flow` before it is delivered. Returns the CRC-32 of what it
// delivered, which the inflater computes as it writes.
template <class Deliver>
std::uint32_t inflate_part(zip_file_t* file, Inflow& flow, const std::stop_token& stop,
                           Deliver&& deliver) {
  const auto z = std::make_unique<inflate_state>();
  isal_inflate_init(z.get());
  z->crc_flag = ISAL_GZIP_NO_HDR;  // raw deflate, with the CRC-32 of the output
  auto in = std::make_unique<unsigned char[]>(chunk_size);
  auto out = std::make_unique<unsigned char[]>(chunk_size);
  std::uint64_t consumed = 0;
  for (;;) {
    const zip_int64_t got = zip_fread(file, in.get(), chunk_size);
    if (got < 0) flow.damaged(zip_file_strerror(file));
    if (got == 0) flow.damaged("the compressed data ends early");
    z->next_in = in.get();
    z->avail_in = static_cast<std::uint32_t>(got);
    do {
      if (stop.stop_requested()) throw ReadStopped{};
      const std::uint32_t in_before = z->avail_in;
      z->next_out = out.get();
      z->avail_out = static_cast<std::uint32_t>(chunk_size);
      const int status = isal_inflate(z.get());
      if (status != ISAL_DECOMP_OK) flow.damaged(inflate_problem(status));
      consumed += in_before - z->avail_in;
      const std::size_t produced = chunk_size - z->avail_out;
      flow.charge(produced, consumed);
      if (produced > 0) deliver(reinterpret_cast<const char*>(out.get()), produced);
      if (z->block_state == ISAL_BLOCK_FINISH) return z->crc;
    } while (z->avail_in > 0 || z->avail_out == 0);
  }
}

// Copies stored data from `file`, charging every chunk to `flow` first.
// Returns the CRC-32 of what it delivered.
template <class Deliver>
std::uint32_t copy_part(zip_file_t* file, Inflow& flow, const std::stop_token& stop,
                        Deliver&& deliver) {
  auto buffer = std::make_unique<char[]>(chunk_size);
  std::uint64_t consumed = 0;
  std::uint32_t crc = 0;
  for (;;) {
    if (stop.stop_requested()) throw ReadStopped{};
    const zip_int64_t got = zip_fread(file, buffer.get(), chunk_size);
    if (got < 0) flow.damaged(zip_file_strerror(file));
    if (got == 0) return crc;
    consumed += static_cast<std::uint64_t>(got);
    flow.charge(static_cast<std::uint64_t>(got), consumed);
    crc = crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(buffer.get()),
                          static_cast<std::uint64_t>(got));
    deliver(buffer.get(), static_cast<std::size_t>(got));
  }
}

}  // namespace

// The raw (still compressed) bytes are read and inflated here, so that the
// compressed bytes really consumed, not the declared size, bound the ratio.
std::uint64_t ZipArchive::stream(std::string_view name,
                                 const std::function<void(const char*, std::size_t)>& sink,
                                 const InflateLimits& limits) const {
  const std::string part(name);
  auto index = index_of(name);
  if (!index) throw ReadError(display_ + ": the part " + part + " is missing");
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_, *index, 0, &st) != 0) {
    throw ReadError(display_ + ": cannot read the part " + part + " (" + zip_strerror(zip_) + ")");
  }
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE)
    throw ReadError(display_ + ": the part " + part + " is encrypted; it cannot be read");
  const bool deflated = (st.valid & ZIP_STAT_COMP_METHOD) != 0 && st.comp_method == ZIP_CM_DEFLATE;
  const bool stored = (st.valid & ZIP_STAT_COMP_METHOD) != 0 && st.comp_method == ZIP_CM_STORE;
  if (!deflated && !stored) {
    throw ReadError(display_ + ": the part " + part + " uses compression method " +
                    std::to_string(st.comp_method) + ", which cannot be read");
  }
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(zip_, *index, ZIP_FL_COMPRESSED));
  if (!file) {
    throw ReadError(display_ + ": cannot read the part " + part + " (" + zip_strerror(zip_) + ")");
  }
  const std::uint64_t room = check_extent(*index, part);
  const std::uint64_t declared = entries_[*index].size;
  if (declared > limits.ratio_floor && declared / limits.max_ratio > room) {
    throw ReadError(display_ + ": the part " + part + " declares " + std::to_string(declared) +
                    " bytes inflated from at most " + std::to_string(room) +
                    " compressed bytes, more than " + std::to_string(limits.max_ratio) +
                    " times; refused as a zip bomb");
  }
  Inflow flow(display_, part, limits, package_budget_, package_used_, declared);
  ++parts_read_;
  const std::uint32_t crc = deflated ? inflate_part(file.get(), flow, stop_, sink)
                                     : copy_part(file.get(), flow, stop_, sink);
  if ((st.valid & ZIP_STAT_CRC) != 0 && crc != st.crc) flow.damaged("CRC error");
  return flow.consumed();
}

std::string ZipArchive::read(std::string_view name, const InflateLimits& limits,
                             std::uint64_t* compressed) const {
  std::string out;
  const std::uint64_t consumed = stream(
      name, [&](const char* data, std::size_t n) { out.append(data, n); }, limits);
  if (compressed != nullptr) *compressed = consumed;
  return out;
}

}  // namespace tabvane::xlsx::read_detail
