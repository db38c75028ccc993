// Saving a workbook: package parts, relationships, atomic replacement, fixed bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "scratch_dir.h"
#include "xlsx/write/package.h"
#include "xlsx/write/workbook_writer.h"
#include "zip_entries.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tabvane::xlsx {
namespace {

using testing::between;
using testing::zip_entries;
using testing::zip_entry_list;

// Tests build a workbook with sample, save it into the scratch folder and read the package back
// from disk. Several then count the folder's entries to find leftover temporary files, so the
// folder must be empty when a test starts.
class SaveTest : public testing::ScratchDirTest {
 protected:
  // A workbook with two sheets, a table, links and a conditional format.
  static std::unique_ptr<WorkbookWriter> sample(int level = default_deflate_level) {
    auto wb = new_workbook(level);
    // Sheets are numbered in the order they are added, so sh00 is sheet2.xml in the tests below.
    // The first reference is still used after the second sheet is added, so adding a sheet must
    // not move the earlier ones.
    auto& summary = wb->add_sheet("tabvane");
    auto& detail = wb->add_sheet("sh00");
    summary.set_value(1, 1, CellValue::of_text("title"));
    summary.set_formula(2, 8, "=COUNTIF('sh00'!F:F, \"x\")", {});
    summary.set_hyperlink_url(3, 1, "https://tabvane.example.org/");
    summary.set_hyperlink_location(4, 1, "'sh00'!A1");
    // These labels fill the header row of the table added below, which covers rows 1 to 2 and
    // columns 1 to 3.
    for (std::uint32_t c = 1; c <= 3; ++c)
      detail.set_value(1, c, CellValue::of_text("label" + std::to_string(c)));
    detail.set_value(2, 1, CellValue::of_int(1));
    // This link and the table give the sheet two relationships of different kinds, so their ids
    // have to be shared out between them: rId1 for the link, rId2 for the table.
    detail.set_hyperlink_url(2, 2, "https://example.org/b");
    detail.add_table({"t_table1", 1, 1, 2, 3, "s_table2", false, false, true, true});
    detail.add_conditional_format(
        {2, 1, 2, 1, "B2", true, {"solid", Color::rgb(0xB09EB9), {}, {}}, {}});
    wb->set_creator("tabvane");
    return wb;
  }
};

TEST_F(SaveTest, EveryPartIsListedAndLinked) {
  const auto path = dir / "out.xlsx";
  sample()->save(path);
  const auto parts = zip_entries(path);
  const std::string& types = parts.at("[Content_Types].xml");
  for (const auto& [name, data] : parts) {
    // The content types list does not describe itself, and relationship parts may be covered by
    // their extension instead of by name.
    if (name.ends_with(".rels") || name == "[Content_Types].xml") continue;
    EXPECT_NE(types.find("PartName=\"/" + name + "\""), std::string::npos)
        << name << " not in content types";
  }
  // Each relationship names a part of the package (external links aside).
  const std::regex rel(
      "<Relationship Id=\"[^\"]+\" Type=\"[^\"]+\" Target=\"([^\"]+)\"( "
      "TargetMode=\"External\")?/>");
  std::set<std::string> targets;
  for (const auto& [name, data] : parts) {
    if (!name.ends_with(".rels")) continue;
    // Targets are relative to the folder of the part that owns the relationships. For
    // xl/worksheets/_rels/sheet2.xml.rels the base is xl/worksheets/, and ../tables/table1.xml
    // normalizes to xl/tables/table1.xml, the form of the entry names.
    const std::string base = name == "_rels/.rels" ? "" : name.substr(0, name.find("_rels/"));
    for (std::sregex_iterator it(data.begin(), data.end(), rel), end; it != end; ++it) {
      if ((*it)[2].matched) continue;
      std::filesystem::path target = std::filesystem::path(base) / (*it)[1].str();
      targets.insert(target.lexically_normal().generic_string());
    }
  }
  // The links are checked both ways: a part without a relationship would be unreachable, and a
  // target without a part would be a broken link.
  for (const auto& [name, data] : parts) {
    if (name.ends_with(".rels") || name == "[Content_Types].xml") continue;
    EXPECT_TRUE(targets.count(name)) << name << " is not the target of any relationship";
  }
  for (const auto& t : targets) EXPECT_TRUE(parts.count(t)) << t << " is missing";

  EXPECT_EQ(between(parts.at("docProps/core.xml"), "<dc:creator>", "</dc:creator>"), "tabvane");
  EXPECT_NE(parts.at("xl/workbook.xml").find("fullCalcOnLoad=\"1\""), std::string::npos);
  const std::string& sheet2_rels = parts.at("xl/worksheets/_rels/sheet2.xml.rels");
  EXPECT_NE(
      sheet2_rels.find(
          "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
          "relationships/hyperlink\" Target=\"https://example.org/b\" TargetMode=\"External\""),
      std::string::npos);
  EXPECT_NE(
      sheet2_rels.find("Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                       "relationships/table\" Target=\"../tables/table1.xml\""),
      std::string::npos);
  // The sheet's XML must use the id that its relationships gave the table; the link takes rId1, so
  // a table numbered on its own would point to the link.
  EXPECT_NE(parts.at("xl/worksheets/sheet2.xml").find("<tablePart r:id=\"rId2\"/>"),
            std::string::npos);
}

TEST_F(SaveTest, SameWorkbookSameBytes) {
  // Each file comes from a workbook of its own, so building as well as packaging must be
  // repeatable: a random id or an unstable order of parts would show as a difference.
  sample()->save(dir / "a.xlsx");
  sample()->save(dir / "b.xlsx");
  auto bytes = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(bytes(dir / "a.xlsx"), bytes(dir / "b.xlsx"));
}

// A workbook large enough that its sheets and shared strings are cut into
// many pieces saves to the same bytes on one thread as on several.
// The same parts, in the same order, with the same contents and checksums,
// for any number of threads. The deflated bytes are not compared: ISA-L has
// been seen to encode a piece a few bytes differently (both encodings valid,
// inflating to the same bytes) when its threads are preempted on a busy
// processor, in a program of its own as much as in this writer.
TEST_F(SaveTest, SamePartsForAnyNumberOfThreads) {
  for (const unsigned threads : {1u, 2u, 5u}) {
    auto wb = new_workbook(default_deflate_level, threads);
    for (const char* title : {"one", "two"}) {
      auto& s = wb->add_sheet(title);
      for (std::uint32_t row = 1; row <= 4000; ++row) {
        for (std::uint32_t col = 1; col <= 12; ++col) {
          if (col % 3 == 0) {
            // The product makes texts repeat within a sheet, as row 3, column 6 and row 6, column
            // 3 both give 18, while the title keeps the two sheets' texts apart. So the shared
            // strings see both repeats and new entries.
            s.set_value(row, col,
                        CellValue::of_text(std::string(title) + std::to_string(row * col)));
          } else {
            s.set_value(row, col, CellValue::of_double(row * 0.25 + col));
          }
        }
      }
    }
    wb->save(dir / ("t" + std::to_string(threads) + ".xlsx"));
  }
  // The list keeps the entries in file order, so the comparison by index below also checks the
  // order of the parts.
  const auto one = zip_entry_list(dir / "t1.xlsx");
  std::size_t largest = 0;
  for (const auto& entry : one) largest = std::max(largest, entry.data.size());
  // Without this guard the test could pass on parts too small to be divided among threads.
  ASSERT_GT(largest, 100'000u);  // sheets of several pieces
  for (const char* other : {"t2.xlsx", "t5.xlsx"}) {
    const auto entries = zip_entry_list(dir / other);
    ASSERT_EQ(entries.size(), one.size()) << other;
    for (std::size_t i = 0; i < one.size(); ++i) {
      EXPECT_EQ(entries[i].name, one[i].name) << other;
      // A zip checksum is taken over the uncompressed data, so it must agree even where the
      // deflated bytes differ.
      EXPECT_EQ(entries[i].crc, one[i].crc) << other << ": " << one[i].name;
      EXPECT_EQ(entries[i].data, one[i].data) << other << ": " << one[i].name;
    }
  }
  // Zero threads is refused when the workbook is created, not at the save.
  EXPECT_THROW(new_workbook(1, 0), WriteError);
}

// Entries of known size: no zip64 extra field in any local header, which
// some spreadsheet applications refuse when the sizes do not need it.
TEST_F(SaveTest, LocalHeadersNeedNoZip64) {
  const auto path = dir / "out.xlsx";
  sample()->save(path);
  std::ifstream in(path, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  auto u16 = [&](std::size_t at) {
    // Zip fields are little-endian. The cast to unsigned char keeps a byte of 0x80 or more from
    // being sign-extended and spoiling the upper bits.
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  const std::string signature("PK\x03\x04", 4);
  std::size_t headers = 0;
  for (auto at = bytes.find(signature); at != std::string::npos;
       at = bytes.find(signature, at + 4)) {
    // In a local header the version needed is at offset 4, the name's length at 26, the extra
    // field's length at 28, and the name itself starts at 30. Version 20 means 2.0; an entry using
    // zip64 would need 45.
    const std::string name = bytes.substr(at + 30, u16(at + 26));
    EXPECT_EQ(u16(at + 4), 20u) << name << ": version needed";
    EXPECT_EQ(u16(at + 28), 0u) << name << ": extra field";
    ++headers;
  }
  // The search looks at raw bytes, so this count shows that each entry's header was found and that
  // no compressed data was mistaken for one.
  EXPECT_EQ(headers, zip_entries(path).size());
}

TEST_F(SaveTest, AllDeflateLevelsGiveTheSameParts) {
  // Levels 0 and 9 are the ends of the accepted range, and 10 is the first value refused. The
  // entries are compared after inflating, since the files themselves differ in size.
  sample(0)->save(dir / "stored.xlsx");
  sample(9)->save(dir / "best.xlsx");
  EXPECT_EQ(zip_entries(dir / "stored.xlsx"), zip_entries(dir / "best.xlsx"));
  EXPECT_THROW(new_workbook(10), WriteError);
}

TEST_F(SaveTest, ReplacesAnExistingFile) {
  const auto path = dir / "out.xlsx";
  { std::ofstream(path) << "old"; }
  sample()->save(path);
  EXPECT_TRUE(zip_entries(path).count("xl/workbook.xml"));
  // The target is the only entry expected; a temporary file left beside it would make two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1)
      << "a temporary file was left";
}

TEST_F(SaveTest, AFailedSaveKeepsTheOldFileAndLeavesNothing) {
  // The target is a folder that is not empty: the rename fails.
  const auto target = dir / "taken.xlsx";
  std::filesystem::create_directories(target / "inside");
  // The failure must arrive as WriteError, not as the filesystem's own exception, and the folder's
  // content must survive it.
  EXPECT_THROW(sample()->save(target), WriteError);
  EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1)
      << "a temporary file was left";
  // A folder that does not exist.
  EXPECT_THROW(sample()->save(dir / "missing" / "out.xlsx"), WriteError);
  // Saving does not create missing parent folders.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST_F(SaveTest, ANameOfUpTo255BytesCanBeSaved) {
  // The temporary name is short, whatever the length of the target's name.
  for (const std::size_t length : {235u, 250u, 255u}) {
    // The extension takes 5 bytes, so 255 gives 250 letters plus .xlsx. That is the usual limit
    // for one file name, and a temporary name made by adding to it would be refused.
    const auto path = dir / (std::string(length - 5, 'n') + ".xlsx");
    ASSERT_NO_THROW(sample()->save(path)) << length;
    EXPECT_TRUE(zip_entries(path).count("xl/workbook.xml"));
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 3);
}

#ifndef _WIN32
TEST_F(SaveTest, ReplacingKeepsPermissionBitsAndWritesThroughALink) {
  namespace fs = std::filesystem;
  const auto real = dir / "real.xlsx";
  { std::ofstream(real) << "old"; }
  // 0640 differs from the 0644 that a new file commonly gets, so a replacement that did not carry
  // the old bits over would be noticed.
  fs::permissions(real, fs::perms(0640));
  fs::create_symlink("real.xlsx", dir / "link.xlsx");
  sample()->save(dir / "link.xlsx");
  // symlink_status looks at the link itself, where status would follow it. The link must remain
  // while the new bytes land in the file it names.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link.xlsx")));
  EXPECT_TRUE(zip_entries(real).count("xl/workbook.xml"));
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 2) << "a temporary file was left";
}

TEST_F(SaveTest, AFifoIsNeverReplacedNorALinkToOne) {
  namespace fs = std::filesystem;
  const auto fifo = dir / "pipe.xlsx";
  // A plain open for writing on a FIFO waits for a reader, and there is none here, so a save that
  // opened the target before checking its type would hang instead of throwing.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(sample()->save(fifo), WriteError);
  EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
  // Behind a link (no real device is named: a faulty build would replace it).
  fs::create_symlink("pipe.xlsx", dir / "link.xlsx");
  EXPECT_THROW(sample()->save(dir / "link.xlsx"), WriteError);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "link.xlsx")));
  EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 2) << "a temporary file was left";
}
#endif

TEST_F(SaveTest, SaveNewTakesTheNextFreeNumberedName) {
  const auto path = dir / "240305140709_tabvane_result.xlsx";
  { std::ofstream(path) << "first"; }
  { std::ofstream(dir / "240305140709_tabvane_result (2).xlsx") << "second"; }
  // The plain name and (2) are taken, so the first call gets (3). That file then exists, which
  // moves the second call on to (4). The path returned is the one really written.
  EXPECT_EQ(sample()->save_new(path), dir / "240305140709_tabvane_result (3).xlsx");
  EXPECT_EQ(sample()->save_new(path), dir / "240305140709_tabvane_result (4).xlsx");
  std::ifstream first(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(first), {}), "first");
  EXPECT_TRUE(zip_entries(dir / "240305140709_tabvane_result (4).xlsx").count("xl/workbook.xml"));
  EXPECT_EQ(sample()->save_new(dir / "fresh.xlsx"), dir / "fresh.xlsx");
  // The plain name, (2), (3), (4) and fresh.xlsx make five.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 5);
}

TEST_F(SaveTest, AWorkbookNeedsASheetWithAValidTitle) {
  auto wb = new_workbook();
  // A workbook without sheets is refused, and no file may be left behind.
  EXPECT_THROW(wb->save(dir / "none.xlsx"), WriteError);
  EXPECT_FALSE(std::filesystem::exists(dir / "none.xlsx"));
  // Sixteen emoji are 32 UTF-16 units.
  std::string emoji;
  // Each emoji is one character of 4 UTF-8 bytes but a surrogate pair in UTF-16. A title may have
  // 31 units, so 32 is one too many although only 16 characters are seen.
  for (int k = 0; k < 16; ++k) emoji += "\xF0\x9F\x98\x80";
  for (const std::string bad : {"", "a/b", "a[1]", "q?", "'quoted'",
                                "0123456789012345678901234567890x", "History", emoji.c_str()}) {
    EXPECT_THROW(wb->add_sheet(bad), WriteError) << bad;
  }
  wb->add_sheet("Sheet");
  // Titles that differ only in case count as duplicates. The refused titles above must leave the
  // workbook usable, since sheets are still added to it here.
  EXPECT_THROW(wb->add_sheet("SHEET"), WriteError);
  // This title has 15 characters but 45 bytes in UTF-8, so a limit counted in bytes would wrongly
  // refuse it.
  EXPECT_NO_THROW(wb->add_sheet("シート名は三十一文字まで数える"));
  // Bytes that are not UTF-8 are written as U+FFFD, one character each.
  EXPECT_THROW(wb->add_sheet(std::string(32, '\x80')), WriteError);
  EXPECT_NO_THROW(wb->add_sheet(std::string(31, '\x80')));
}

TEST_F(SaveTest, SavingTwiceGivesTheSameParts) {
  auto wb = sample();
  auto& s = wb->add_sheet("dates");
  s.set_value(1, 1, CellValue::of_date(19'000));
  // Saving must not use up or alter the workbook: a style or string registered again by the second
  // save would change a part.
  wb->save(dir / "1.xlsx");
  wb->save(dir / "2.xlsx");
  EXPECT_EQ(zip_entries(dir / "1.xlsx"), zip_entries(dir / "2.xlsx"));
}

TEST_F(SaveTest, SharedStringCountsAndAlongText) {
  auto wb = new_workbook();
  auto& s = wb->add_sheet("s");
  // Longer than the 32,767 characters a cell may hold, so the stored text is cut to that length
  // instead of the save failing.
  const std::string long_text(40'000, 'z');
  s.set_value(1, 1, CellValue::of_text(long_text));
  s.set_value(2, 1, CellValue::of_text(" padded "));
  s.set_value(3, 1, CellValue::of_text(" padded "));
  wb->save(dir / "s.xlsx");
  const std::string sst = zip_entries(dir / "s.xlsx").at("xl/sharedStrings.xml");
  // count is the number of cells that use a shared string, uniqueCount the number of different
  // texts: three cells, but the padded text is stored once.
  EXPECT_NE(sst.find("count=\"3\" uniqueCount=\"2\""), std::string::npos) << sst.substr(0, 200);
  EXPECT_EQ(between(sst, "<si><t>", "</t>").size(), 32'767u);
  // Without xml:space a reader may drop the spaces at the ends. The attribute also keeps this
  // entry from matching the plain tag searched for above.
  EXPECT_NE(sst.find("<si><t xml:space=\"preserve\"> padded </t></si>"), std::string::npos);
}

}  // namespace
}  // namespace tabvane::xlsx
