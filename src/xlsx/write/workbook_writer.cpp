// The workbook: its sheets and shared tables, and saving it as a zip package.
#include "xlsx/write/workbook_writer.h"

#include <zip.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <optional>
#include <system_error>

#include "support/ascii.h"
#include "support/output_path.h"
#include "support/pending_file.h"
#include "support/utf8.h"
#include "xlsx/write/package.h"
#include "xlsx/write/parts.h"
#include "xlsx/write/sheet.h"

namespace tabvane::xlsx::write_detail {
namespace {

// Sheet titles: at most 31 characters (UTF-16 units), none of : \ / ? * [ ],
// no apostrophe at either end, not the reserved "History", unique whatever the case.
void check_title(const std::string& title,
                 const std::vector<std::unique_ptr<SheetBuffer>>& sheets) {
  if (title.empty() || utf8::utf16_length(title) > 31 ||
      title.find_first_of(":\\/?*[]") != std::string::npos || title.front() == '\'' ||
      title.back() == '\'' || ascii_lower(title) == "history") {
    throw WriteError("invalid sheet title: " + title);
  }
  for (const auto& s : sheets) {
    if (ascii_lower(s->title()) == ascii_lower(title))
      throw WriteError("sheet title used twice: " + title);
  }
}

// The fixed time of every zip entry, so that the same workbook gives the same bytes.
std::time_t fixed_mtime() {
  std::tm t{};
  t.tm_year = 80;  // 1980-01-01 00:00:00 local time, the first time a zip entry can hold
  t.tm_mday = 1;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// A zip source that produces its data piece by piece when libzip reads it.
// Its size is counted by a first run of the producer: libzip marks an entry
// of unknown size as zip64 in its local header, which not every spreadsheet
// application accepts.
struct StreamSource {
  using Next = std::function<bool(std::string&)>;
  std::function<Next()> open;  // a fresh producer for each run over the entry
  Next next;
  std::optional<zip_uint64_t> size;
  std::string buf;
  std::size_t pos = 0;
  bool done = false;
  std::string failure;
  zip_error_t error{};

  // The number of bytes the producer makes.
  zip_uint64_t count() {
    Next counter = open();
    std::string piece;
    zip_uint64_t total = 0;
    while (counter(piece)) {
      total += piece.size();
      piece.clear();
    }
    return total;
  }

  static zip_int64_t callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* s = static_cast<StreamSource*>(user);
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        s->next = s->open();
        s->buf.clear();
        s->pos = 0;
        s->done = false;
        return 0;
      case ZIP_SOURCE_READ:
        try {
          while (s->pos == s->buf.size() && !s->done) {
            s->buf.clear();
            s->pos = 0;
            if (!s->next(s->buf)) s->done = true;
          }
          const std::size_t n = std::min<std::size_t>(len, s->buf.size() - s->pos);
          std::memcpy(data, s->buf.data() + s->pos, n);
          s->pos += n;
          return static_cast<zip_int64_t>(n);
        } catch (const std::exception& e) {
          s->failure = e.what();
          zip_error_set(&s->error, ZIP_ER_INTERNAL, 0);
          return -1;
        }
      case ZIP_SOURCE_CLOSE:
        s->next = nullptr;
        std::string().swap(s->buf);
        return 0;
      case ZIP_SOURCE_STAT: {
        try {
          if (!s->size) s->size = s->count();
        } catch (const std::exception& e) {
          s->failure = e.what();
          zip_error_set(&s->error, ZIP_ER_INTERNAL, 0);
          return -1;
        }
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->mtime = fixed_mtime();
        st->size = *s->size;
        st->valid |= ZIP_STAT_MTIME | ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, len);
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              static_cast<zip_source_cmd_t>(-1));
      default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

#ifdef _WIN32
long long write_fd(int fd, const char* data, std::size_t n) {
  return _write(fd, data, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)));
}
long long seek_fd(int fd, long long offset, int whence) { return _lseeki64(fd, offset, whence); }
#else
long long write_fd(int fd, const char* data, std::size_t n) { return ::write(fd, data, n); }
long long seek_fd(int fd, long long offset, int whence) { return ::lseek(fd, offset, whence); }
#endif

// The zip package's own output: a file descriptor that libzip writes to and
// seeks in. Creating, committing and removing the file is PendingFile's work.
struct FdSink {
  int fd;
  zip_error_t error{};

  zip_int64_t fail(int zip_code) {
    zip_error_set(&error, zip_code, errno);
    return -1;
  }

  zip_int64_t write_all(const void* data, zip_uint64_t len) {
    const auto* bytes = static_cast<const char*>(data);
    zip_uint64_t done = 0;
    while (done < len) {
      const long long n = write_fd(fd, bytes + done, static_cast<std::size_t>(len - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail(ZIP_ER_WRITE);
      done += static_cast<zip_uint64_t>(n);
    }
    return static_cast<zip_int64_t>(len);
  }

  static zip_int64_t callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* s = static_cast<FdSink*>(user);
    switch (cmd) {
      case ZIP_SOURCE_STAT:
        // A new archive: there is nothing to read.
        zip_error_set(&s->error, ZIP_ER_READ, ENOENT);
        return -1;
      case ZIP_SOURCE_BEGIN_WRITE:
      case ZIP_SOURCE_COMMIT_WRITE:
      case ZIP_SOURCE_ROLLBACK_WRITE:
      case ZIP_SOURCE_REMOVE:
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_WRITE:
        return s->write_all(data, len);
      case ZIP_SOURCE_SEEK_WRITE: {
        auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &s->error);
        if (args == nullptr) return -1;
        if (seek_fd(s->fd, static_cast<long long>(args->offset), args->whence) < 0) {
          return s->fail(ZIP_ER_SEEK);
        }
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE: {
        const long long at = seek_fd(s->fd, 0, SEEK_CUR);
        return at < 0 ? s->fail(ZIP_ER_TELL) : static_cast<zip_int64_t>(at);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, len);
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE;
      default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

// Builds one zip package; entries keep their data alive until close().
class ZipPackage {
 public:
  ZipPackage(int fd, int level) : sink_{fd}, level_(level) {
    zip_error_t err;
    zip_error_init(&err);
    zip_error_init(&sink_.error);
    zip_source_t* src = zip_source_function_create(&FdSink::callback, &sink_, &err);
    if (src != nullptr) {
      zip_ = zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &err);
      if (zip_ == nullptr) zip_source_free(src);
    }
    if (zip_ == nullptr) {
      std::string msg = zip_error_strerror(&err);
      zip_error_fini(&err);
      throw WriteError("cannot start the workbook: " + msg);
    }
    zip_error_fini(&err);
  }
  ~ZipPackage() {
    if (zip_ != nullptr) zip_discard(zip_);
    zip_error_fini(&sink_.error);
  }
  ZipPackage(const ZipPackage&) = delete;
  ZipPackage& operator=(const ZipPackage&) = delete;

  void add(const std::string& name, std::string data) {
    const std::string& kept = buffers_.emplace_back(std::move(data));
    zip_source_t* src = zip_source_buffer(zip_, kept.data(), kept.size(), 0);
    add_source(name, src);
  }

  void add_stream(const std::string& name, std::function<StreamSource::Next()> open) {
    StreamSource& s = streams_.emplace_back();
    s.open = std::move(open);
    zip_error_init(&s.error);
    add_source(name, zip_source_function(zip_, &StreamSource::callback, &s));
  }

  void close() {
    if (zip_close(zip_) != 0) {
      std::string msg = zip_strerror(zip_);
      for (const auto& s : streams_) {
        if (!s.failure.empty()) msg = s.failure;
      }
      throw WriteError("cannot write the workbook: " + msg);
    }
    zip_ = nullptr;
  }

 private:
  void add_source(const std::string& name, zip_source_t* src) {
    if (src == nullptr)
      throw WriteError(std::string("cannot add ") + name + ": " + zip_strerror(zip_));
    const zip_int64_t idx = zip_file_add(zip_, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
      zip_source_free(src);
      throw WriteError(std::string("cannot add ") + name + ": " + zip_strerror(zip_));
    }
    const auto i = static_cast<zip_uint64_t>(idx);
    const zip_int32_t method = level_ == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (zip_set_file_compression(zip_, i, method, static_cast<zip_uint32_t>(level_)) != 0 ||
        zip_file_set_mtime(zip_, i, fixed_mtime(), 0) != 0) {
      throw WriteError(std::string("cannot add ") + name + ": " + zip_strerror(zip_));
    }
  }

  FdSink sink_;
  zip_t* zip_ = nullptr;
  int level_;
  std::deque<std::string> buffers_;
  std::deque<StreamSource> streams_;
};

class WorkbookBuffer final : public WorkbookWriter {
 public:
  explicit WorkbookBuffer(int level) : level_(level) {}

  SheetWriter& add_sheet(const std::string& title) override {
    check_title(title, sheets_);
    sheets_.push_back(std::make_unique<SheetBuffer>(tables_, title, sheets_.empty()));
    return *sheets_.back();
  }

  void remove_last_sheet() override {
    if (sheets_.empty()) return;
    sheets_.back()->release_table_names();
    sheets_.pop_back();
  }

  StyleId style(const CellFormat& format) override { return tables_.styles.add(format); }

  void set_creator(const std::string& creator) override { creator_ = creator; }

  void save(const std::filesystem::path& path) override {
    prepare();
    std::filesystem::path target;
    try {
      target = output::save_target(path);
    } catch (const std::filesystem::filesystem_error& e) {
      throw WriteError("cannot save " + path.string() + ": " + e.code().message());
    }
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(target, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
      throw WriteError("cannot save " + path.string() + ": not a regular file");
    }
    try {
      PendingFile temp(target.parent_path());
      write_package(temp.fd());
      temp.replace(target);
    } catch (const std::system_error& e) {
      throw WriteError("cannot save " + path.string() + ": " + e.code().message());
    }
  }

  std::filesystem::path save_new(const std::filesystem::path& path) override {
    prepare();
    try {
      PendingFile temp(path.parent_path());
      write_package(temp.fd());
      for (int n = 1; n <= max_numbered; ++n) {
        std::filesystem::path candidate = output::numbered(path, n);
        if (temp.create_new(candidate)) return candidate;
      }
    } catch (const std::system_error& e) {
      throw WriteError("cannot save " + path.string() + ": " + e.code().message());
    }
    throw WriteError("cannot save " + path.string() + ": " + std::to_string(max_numbered) +
                     " files with this name exist");
  }

 private:
  static constexpr int max_numbered = 9999;

  void prepare() {
    if (sheets_.empty()) throw WriteError("a workbook needs at least one sheet");
    for (auto& s : sheets_) s->prepare();
  }

  void write_package(int fd) {
    ZipPackage zip(fd, level_);
    std::size_t table_count = 0;
    for (const auto& s : sheets_) table_count += s->tables().size();

    zip.add("[Content_Types].xml", content_types_xml(sheets_.size(), table_count));
    zip.add("_rels/.rels", relationships_xml({{"officeDocument", "xl/workbook.xml", false},
                                              {"core-properties", "docProps/core.xml", false},
                                              {"extended-properties", "docProps/app.xml", false}}));
    zip.add("docProps/app.xml", app_xml());
    zip.add("docProps/core.xml", core_xml(creator_));

    std::vector<std::string> titles;
    std::vector<Relationship> book_rels;
    for (std::size_t k = 0; k < sheets_.size(); ++k) {
      titles.push_back(sheets_[k]->title());
      book_rels.push_back(
          {"worksheet", "worksheets/sheet" + std::to_string(k + 1) + ".xml", false});
    }
    book_rels.push_back({"styles", "styles.xml", false});
    book_rels.push_back({"sharedStrings", "sharedStrings.xml", false});
    zip.add("xl/workbook.xml", workbook_xml(titles));
    zip.add("xl/_rels/workbook.xml.rels", relationships_xml(book_rels));
    zip.add("xl/styles.xml", tables_.styles.xml());

    std::uint64_t refs = 0;
    for (const auto& s : sheets_) refs += s->shared_refs();
    const SharedStrings& strings = tables_.strings;
    zip.add_stream("xl/sharedStrings.xml", [&strings, refs]() -> StreamSource::Next {
      return [&strings, refs, at = std::size_t{0}, phase = 0](std::string& out) mutable {
        if (phase == 0) {
          strings.write_head(out, refs);
          phase = 1;
        } else if (phase == 1) {
          const std::size_t last = std::min(strings.size(), at + 4096);
          strings.write_items(out, at, last);
          at = last;
          if (at == strings.size()) phase = 2;
        } else if (phase == 2) {
          SharedStrings::write_tail(out);
          phase = 3;
        } else {
          return false;
        }
        return true;
      };
    });

    std::uint32_t table_id = 0;
    for (std::size_t k = 0; k < sheets_.size(); ++k) {
      const SheetBuffer& sheet = *sheets_[k];
      const std::string name = "sheet" + std::to_string(k + 1) + ".xml";
      zip.add_stream("xl/worksheets/" + name, [&sheet]() -> StreamSource::Next {
        return [stream = std::make_shared<SheetBuffer::Stream>(sheet)](std::string& out) {
          return stream->next(out);
        };
      });
      std::vector<Relationship> rels;
      for (const auto* link : sheet.external_links())
        rels.push_back({"hyperlink", link->target, true});
      for (std::size_t t = 0; t < sheet.tables().size(); ++t) {
        ++table_id;
        rels.push_back({"table", "../tables/table" + std::to_string(table_id) + ".xml", false});
        zip.add("xl/tables/table" + std::to_string(table_id) + ".xml",
                table_xml(sheet.tables()[t], table_id, sheet.table_columns(t)));
      }
      if (!rels.empty()) zip.add("xl/worksheets/_rels/" + name + ".rels", relationships_xml(rels));
    }
    zip.close();
  }

  int level_;
  WorkbookTables tables_;
  std::vector<std::unique_ptr<SheetBuffer>> sheets_;
  std::string creator_;
};

}  // namespace
}  // namespace tabvane::xlsx::write_detail

namespace tabvane::xlsx {

std::filesystem::path WorkbookWriter::save_new(const std::filesystem::path& path) {
  throw WriteError("cannot save " + path.string() + " under a new name with this writer");
}

std::unique_ptr<WorkbookWriter> new_workbook(int deflate_level) {
  if (deflate_level < 0 || deflate_level > 9) throw WriteError("deflate level must be 0 to 9");
  return std::make_unique<write_detail::WorkbookBuffer>(deflate_level);
}

std::unique_ptr<WorkbookWriter> new_workbook() { return new_workbook(default_deflate_level); }

}  // namespace tabvane::xlsx
