// The workbook: its sheets and shared tables, and saving it as a zip package.
#include "xlsx/write/workbook_writer.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#include "support/ascii.h"
#include "support/output_path.h"
#include "support/path_text.h"
#include "support/pending_file.h"
#include "support/text_hash.h"
#include "support/utf8.h"
#include "xlsx/write/package.h"
#include "xlsx/write/parts.h"
#include "xlsx/write/sheet.h"
#include "xlsx/write/zip_writer.h"

namespace tabvane::xlsx::write_detail {
namespace {

// Sheet titles: at most 31 characters (UTF-16 units), none of : \ / ? * [ ],
// no apostrophe at either end, not the reserved "History", unique whatever the case.
void check_title(const std::string& title,
                 const std::vector<std::unique_ptr<SheetBuffer>>& sheets) {
  // The test for an empty title comes first because `front` and `back` need at least one
  // character.
  if (title.empty() || utf8::utf16_length(title) > 31 ||
      title.find_first_of(":\\/?*[]") != std::string::npos || title.front() == '\'' ||
      title.back() == '\'' || ascii_lower(title) == "history") {
    throw WriteError("invalid sheet title: " + title);
  }
  for (const auto& s : sheets) {
    // Both sides are folded, so "Sales" and "SALES" count as the same title.
    if (ascii_lower(s->title()) == ascii_lower(title))
      throw WriteError("sheet title used twice: " + title);
  }
}

// The writer's threads: TABVANE_THREADS when it holds a number from 1 to
// 64, otherwise one per processor (at most 8).
unsigned default_threads() {
  if (const char* given = std::getenv("TABVANE_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(given, &end, 10);
    // The whole text must be a number: an empty value leaves `end` at the start, "4x" leaves it at
    // the "x", and both fall through to the processor count. So do 0 and 65; a number too big for
    // `long` comes back as its largest value and fails the upper limit.
    if (end != given && *end == '\0' && n >= 1 && n <= 64) return static_cast<unsigned>(n);
  }
  // The processor count may be reported as 0 when it is unknown; the lower bound turns that into
  // one thread.
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

// About 256 kilobytes of text per piece of the shared string table.
constexpr std::size_t string_piece_bytes = 256 << 10;

// Keeps the whole workbook in memory until it is saved. The sheets put their styles, texts and
// table names into the shared `tables_`, and both ways of saving first call `prepare` and then
// `write_package`, which turns sheets and tables into the parts of the zip.
class WorkbookBuffer final : public WorkbookWriter {
 public:
  WorkbookBuffer(int level, unsigned threads) : level_(level), threads_(threads) {}

  SheetWriter& add_sheet(const std::string& title) override {
    check_title(title, sheets_);
    // `sheets_.empty()` is read before the sheet is added, so it is true just for the first one.
    // Each sheet has its own allocation, so the reference returned stays valid as more are added,
    // until that sheet is removed.
    sheets_.push_back(std::make_unique<SheetBuffer>(tables_, title, sheets_.empty()));
    return *sheets_.back();
  }

  void remove_last_sheet() override {
    if (sheets_.empty()) return;
    // The names must be given back while the sheet still exists, or a later table could not use
    // them. With no sheets the call does nothing.
    sheets_.back()->release_table_names();
    sheets_.pop_back();
  }

  StyleId style(const CellFormat& format) override { return tables_.styles.add(format); }

  RunFontId run_font(const Font& font) override { return tables_.strings.run_font(font); }

  void set_creator(const std::string& creator) override { creator_ = creator; }

  void expect_texts(std::size_t count) override { tables_.strings.reserve(count); }

  void save(const std::filesystem::path& path) override {
    // Must come before any part is made, because it still adds header texts and date formats to
    // the shared tables.
    prepare();
    std::filesystem::path target;
    try {
      target = output::save_target(path);
    } catch (const std::filesystem::filesystem_error& e) {
      throw WriteError("cannot save " + path_utf8(path) + ": " + e.code().message());
    }
    std::error_code ec;
    // Looks at the target itself without following a link. A missing file passes, as does a failed
    // lookup, since neither counts as existing; a directory or a device is refused.
    const auto status = std::filesystem::symlink_status(target, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
      throw WriteError("cannot save " + path_utf8(path) + ": not a regular file");
    }
    try {
      // The package is written completely to a file in the target's own directory before it takes
      // the target's place, so a failure while writing leaves an existing workbook as it was.
      PendingFile temp(target.parent_path());
      write_package(temp.fd());
      temp.replace(target);
    } catch (const std::system_error& e) {
      throw WriteError("cannot save " + path_utf8(path) + ": " + e.code().message());
    }
  }

  std::filesystem::path save_new(const std::filesystem::path& path) override {
    prepare();
    try {
      PendingFile temp(path.parent_path());
      write_package(temp.fd());
      // The package is written once and then offered under one numbered name after another, until
      // `create_new` accepts one; that path is returned. Creating the file is itself the test for
      // a free name, so there is no gap between checking and taking it.
      for (int n = 1; n <= max_numbered; ++n) {
        std::filesystem::path candidate = output::numbered(path, n);
        if (temp.create_new(candidate)) return candidate;
      }
    } catch (const std::system_error& e) {
      throw WriteError("cannot save " + path_utf8(path) + ": " + e.code().message());
    }
    throw WriteError("cannot save " + path_utf8(path) + ": " + std::to_string(max_numbered) +
                     " files with this name exist");
  }

 private:
  static constexpr int max_numbered = 9999;

  void prepare() {
    if (sheets_.empty()) throw WriteError("a workbook needs at least one sheet");
    for (auto& s : sheets_) s->prepare();
  }

  // Collects every part first and then writes them in one go. Some parts are finished text, while
  // the sheets and shared strings are sources that produce their pieces when `write_parts` asks
  // for them, so whatever they refer to must live until then.
  void write_package(int fd) {
    std::vector<PartSource> parts;
    // What the sources refer to while the parts are made.
    std::vector<std::unique_ptr<SheetBuffer::Pieces>> sheet_pieces;
    // Counted ahead because the content types are the first part and must list all tables.
    std::size_t table_count = 0;
    for (const auto& s : sheets_) table_count += s->tables().size();

    parts.push_back(
        text_part("[Content_Types].xml", content_types_xml(sheets_.size(), table_count)));
    parts.push_back(text_part(
        "_rels/.rels", relationships_xml({{"officeDocument", "xl/workbook.xml", false},
                                          {"core-properties", "docProps/core.xml", false},
                                          {"extended-properties", "docProps/app.xml", false}})));
    parts.push_back(text_part("docProps/app.xml", app_xml()));
    parts.push_back(text_part("docProps/core.xml", core_xml(creator_)));

    std::vector<std::string> titles;
    std::vector<Relationship> book_rels;
    for (std::size_t k = 0; k < sheets_.size(); ++k) {
      titles.push_back(sheets_[k]->title());
      // Sheets come before the styles and strings, in the order of `titles`, so that a sheet's
      // relationship has the same number as the sheet: with two sheets, the styles are third and
      // the strings fourth.
      book_rels.push_back(
          {"worksheet", "worksheets/sheet" + std::to_string(k + 1) + ".xml", false});
    }
    book_rels.push_back({"styles", "styles.xml", false});
    book_rels.push_back({"sharedStrings", "sharedStrings.xml", false});
    std::vector<DefinedName> names;
    for (std::size_t k = 0; k < sheets_.size(); ++k) {
      for (auto& [name, formula] : sheets_[k]->print_names())
        names.push_back({std::move(name), k, std::move(formula)});
    }
    parts.push_back(text_part("xl/workbook.xml", workbook_xml(titles, names)));
    parts.push_back(text_part("xl/_rels/workbook.xml.rels", relationships_xml(book_rels)));
    parts.push_back(text_part("xl/styles.xml", tables_.styles.xml()));
    parts.push_back(shared_strings_part());

    // Runs on across sheets, since table ids and file names are unique in the workbook: if the
    // first sheet has two tables, the next sheet starts with table3.xml.
    std::uint32_t table_id = 0;
    for (std::size_t k = 0; k < sheets_.size(); ++k) {
      const SheetBuffer& sheet = *sheets_[k];
      const std::string name = "sheet" + std::to_string(k + 1) + ".xml";
      // Held by pointer so that the reference captured below stays valid when `sheet_pieces`
      // grows.
      const auto& pieces = *sheet_pieces.emplace_back(std::make_unique<SheetBuffer::Pieces>(sheet));
      parts.push_back(
          {"xl/worksheets/" + name, pieces.size(),
           [&pieces](std::size_t piece, std::string& out) { pieces.write(piece, out); }});
      std::vector<Relationship> rels;
      // Links must precede the tables, as `external_links` counts its relationships from rId1;
      // with two links the first table is rId3.
      for (const auto* link : sheet.external_links())
        rels.push_back({"hyperlink", link->target, true});
      for (std::size_t t = 0; t < sheet.tables().size(); ++t) {
        ++table_id;
        rels.push_back({"table", "../tables/table" + std::to_string(table_id) + ".xml", false});
        parts.push_back(text_part("xl/tables/table" + std::to_string(table_id) + ".xml",
                                  table_xml(sheet.tables()[t], table_id, sheet.table_columns(t))));
      }
      if (!rels.empty())
        parts.push_back(
            text_part("xl/worksheets/_rels/" + name + ".rels", relationships_xml(rels)));
    }

    FdSink sink(fd);
    ZipWriter zip(sink);
    write_parts(parts, level_, threads_, zip);
    // Finishing the archive still writes to the sink, so the flush has to come last.
    zip.finish();
    sink.flush();
  }

  // xl/sharedStrings.xml: the head, runs of strings, the tail.
  PartSource shared_strings_part() const {
    std::uint64_t refs = 0;
    for (const auto& s : sheets_) refs += s->shared_refs();
    const SharedStrings& strings = tables_.strings;
    // Shared ownership, because the function below is called after this method has returned.
    auto runs = std::make_shared<const std::vector<std::size_t>>(strings.runs(string_piece_bytes));
    // The boundaries are one more than the runs, and head and tail add two pieces. Boundaries 0,
    // 400 and 700 give four: the head, strings from 0 to 400, those from 400 to 700, and the tail
    // as piece 3.
    return {"xl/sharedStrings.xml", runs->size() + 1,
            [&strings, refs, runs](std::size_t piece, std::string& out) {
              if (piece == 0) {
                strings.write_head(out, refs);
              } else if (piece == runs->size()) {
                SharedStrings::write_tail(out);
              } else {
                strings.write_items(out, (*runs)[piece - 1], (*runs)[piece]);
              }
            }};
  }

  int level_;
  unsigned threads_;
  // Declared before `sheets_` so that it is destroyed after them: each sheet holds a reference to
  // it.
  WorkbookTables tables_;
  std::vector<std::unique_ptr<SheetBuffer>> sheets_;
  std::string creator_;
};

}  // namespace
}  // namespace tabvane::xlsx::write_detail

namespace tabvane::xlsx {

// The hash is taken from the cut text, not from the argument, so it matches what a cell can hold.
// It reads `text_`, which must therefore be initialized first.
HashedText::HashedText(std::string_view text)
    : text_(write_detail::cut_text(text)), hash_(text_hash(text_)) {}

// The fallback for writers that do not override it; `WorkbookBuffer` does.
std::filesystem::path WorkbookWriter::save_new(const std::filesystem::path& path) {
  throw WriteError("cannot save " + path_utf8(path) + " under a new name with this writer");
}

std::unique_ptr<WorkbookWriter> new_workbook(int deflate_level, unsigned threads) {
  if (deflate_level < 0 || deflate_level > 9) throw WriteError("deflate level must be 0 to 9");
  if (threads < 1) throw WriteError("a workbook needs at least one thread to save");
  return std::make_unique<write_detail::WorkbookBuffer>(deflate_level, threads);
}

// The thread count is settled here, so a change to TABVANE_THREADS after the workbook is made has
// no effect on its saving.
std::unique_ptr<WorkbookWriter> new_workbook(int deflate_level) {
  return new_workbook(deflate_level, write_detail::default_threads());
}

std::unique_ptr<WorkbookWriter> new_workbook() { return new_workbook(default_deflate_level); }

}  // namespace tabvane::xlsx
