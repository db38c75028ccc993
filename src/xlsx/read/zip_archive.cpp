// Read-only access to the parts of a zip package, with budgets against zip bombs.
#include "xlsx/read/zip_archive.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zip.h>

#include <array>
#include <cstring>
#include <fstream>
#include <memory>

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
    : display_(path_utf8(path.filename())), package_budget_(package_budget) {
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ReadError(display_ + ": cannot open the file");
    std::array<unsigned char, 8> head{};
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    if (in.gcount() == static_cast<std::streamsize>(head.size()) && head == ole_magic)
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
}

ZipArchive::ZipArchive(const void* data, std::size_t size, std::string display_name,
                       std::uint64_t package_budget)
    : display_(std::move(display_name)), package_budget_(package_budget) {
  if (size >= ole_magic.size() && std::memcmp(data, ole_magic.data(), ole_magic.size()) == 0)
    refuse_ole(display_);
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
         std::uint64_t package_budget, std::uint64_t& package_used)
      : file_(file),
        part_(std::move(part)),
        limits_(limits),
        package_budget_(package_budget),
        package_used_(package_used) {}

  // Accounts for `produced` more inflated bytes, `consumed` compressed bytes
  // having been consumed in all; throws ReadError past a limit.
  void charge(std::uint64_t produced, std::uint64_t consumed) {
    total_ += produced;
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
  std::uint64_t total_ = 0;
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
std::uint32_t inflate_part(zip_file_t* file, Inflow& flow, Deliver&& deliver) {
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
std::uint32_t copy_part(zip_file_t* file, Inflow& flow, Deliver&& deliver) {
  auto buffer = std::make_unique<char[]>(chunk_size);
  std::uint64_t consumed = 0;
  std::uint32_t crc = 0;
  for (;;) {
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
void ZipArchive::stream(std::string_view name,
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
  Inflow flow(display_, part, limits, package_budget_, package_used_);
  const std::uint32_t crc =
      deflated ? inflate_part(file.get(), flow, sink) : copy_part(file.get(), flow, sink);
  if ((st.valid & ZIP_STAT_CRC) != 0 && crc != st.crc) flow.damaged("CRC error");
}

std::string ZipArchive::read(std::string_view name, const InflateLimits& limits) const {
  std::string out;
  stream(
      name, [&](const char* data, std::size_t n) { out.append(data, n); }, limits);
  return out;
}

}  // namespace tabvane::xlsx::read_detail
