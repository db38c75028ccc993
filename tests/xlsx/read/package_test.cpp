// Finding the worksheets of a package: relationships, titles, namespaces, names.
#include "xlsx/read/package.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "xlsx/read/workbook_reader.h"
#include "xlsx/read/zip_archive.h"
#include "xlsx_fixture.h"

namespace tabvane::xlsx {
namespace {

using test::rel_ns;
using test::sheet_xml;

// A workbook whose sheets live under unusual names, with a chartsheet between them.
test::Parts odd_package() {
  // The main part is not at its usual place, so it can be found through the root relationships
  // alone. The chartsheet's target charts/c.xml is deliberately not among the parts: touching it
  // would fail the load.
  test::Parts parts;
  parts["_rels/.rels"] =
      std::string(
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"a\" Type=\"") +
      rel_ns + "/officeDocument\" Target=\"/Book/Main.XML\"/></Relationships>";
  // Targets are relative to the folder of the main part. "Data/First.xml" means
  // Book/Data/First.xml, and "../Other/second%20sheet.xml" leaves Book and, with %20 decoded,
  // means "Other/second sheet.xml". The order here, s1 before s2, is the reverse of the
  // workbook's.
  parts["Book/_rels/Main.XML.rels"] =
      std::string(
          "<Relationships "
          "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">") +
      "<Relationship Id=\"s1\" Type=\"" + rel_ns + "/worksheet\" Target=\"Data/First.xml\"/>" +
      "<Relationship Id=\"c1\" Type=\"" + rel_ns + "/chartsheet\" Target=\"charts/c.xml\"/>" +
      "<Relationship Id=\"s2\" Type=\"" + rel_ns +
      "/worksheet\" Target=\"../Other/second%20sheet.xml\"/>" + "</Relationships>";
  // The elements carry a prefix in place of a default namespace, and one title holds an escaped
  // ampersand.
  parts["Book/Main.XML"] =
      std::string("<x:workbook xmlns:x=\"") + test::main_ns + "\" xmlns:r=\"" + rel_ns +
      "\"><x:sheets><x:sheet name=\"Zweite &amp; erste\" sheetId=\"7\" r:id=\"s2\"/>"
      "<x:sheet name=\"Chart\" sheetId=\"8\" r:id=\"c1\"/>"
      "<x:sheet name=\"日本語\" sheetId=\"9\" r:id=\"s1\" "
      "state=\"hidden\"/></x:sheets></x:workbook>";
  // The part is stored in lower case although its relationship spells it Book/Data/First.xml, so
  // names have to match regardless of case.
  parts["book/data/first.xml"] = sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
  parts["Other/second sheet.xml"] = sheet_xml("<row r=\"2\"><c r=\"B2\"><v>2</v></c></row>");
  return parts;
}

TEST(ReaderPackage, SheetsComeThroughRelationshipsInWorkbookOrder) {
  test::TempDir dir;
  const auto path = dir.write(odd_package());
  // The chartsheet is left out and the hidden worksheet is kept. The order is that of the
  // workbook's list, not of the relationships or the sheetId values.
  EXPECT_EQ(sheet_titles(path), (std::vector<std::string>{"Zweite & erste", "日本語"}));
  auto wb = load_workbook(path);
  ASSERT_EQ(wb->sheet_count(), 2u);
  EXPECT_EQ(wb->sheet(0).title(), "Zweite & erste");
  EXPECT_EQ(wb->sheet(0).value(2, 2).i, 2);
  EXPECT_EQ(wb->sheet(1).value(1, 1).i, 1);
  // The addresses are compared: looking a sheet up by title and by index must give the same
  // object. A title that is merely the beginning of another, as two lines below, matches nothing.
  EXPECT_EQ(wb->find_sheet("日本語"), &wb->sheet(1));
  EXPECT_EQ(wb->find_sheet("Chart"), nullptr);
  EXPECT_EQ(wb->find_sheet("日本"), nullptr);
}

TEST(ReaderPackage, SheetsThatAreNoWorksheetsAreListedForWhatTheyAre) {
  // As Excel lists the sheets of removed VBA modules: an empty relationship id.
  test::Parts parts =
      test::workbook_parts(sheet_xml("<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>"));
  std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  std::string list;
  const std::pair<const char*, const char*> typed[] = {
      {"Data", "worksheet"},      {"Chart1", "chartsheet"},       {"Dialog1", "dialogsheet"},
      {"Macro1", "xlMacrosheet"}, {"Macro2", "xlIntlMacrosheet"}, {"Odd", "customXml"},
  };
  int n = 0;
  for (const auto& [title, type] : typed) {
    const std::string id = "rId" + std::to_string(++n);
    // All six relationships point at the same real worksheet part, so nothing but the
    // relationship's type can tell what a sheet is.
    rels += "<Relationship Id=\"" + id + "\" Type=\"" + rel_ns + "/" + type +
            "\" Target=\"worksheets/sheet1.xml\"/>";
    list += std::string("<sheet name=\"") + title + "\" sheetId=\"" + std::to_string(n) +
            "\" r:id=\"" + id + "\"/>";
    // Put in second place, so that an entry with an empty id stands between others and must not
    // end or shift the list.
    if (n == 1) list += "<sheet name=\"Code\" sheetId=\"20\" state=\"veryHidden\" r:id=\"\"/>";
  }
  list += "<sheet name=\"NoId\" sheetId=\"21\"/>";
  list += "<sheet name=\"Chart1\" sheetId=\"22\" r:id=\"rId1\"/>";  // a worksheet of that title too
  parts["xl/_rels/workbook.xml.rels"] = rels + "</Relationships>";
  parts["xl/workbook.xml"] = std::string("<workbook xmlns=\"") + test::main_ns + "\" xmlns:r=\"" +
                             rel_ns + "\"><sheets>" + list + "</sheets></workbook>";
  test::TempDir dir;
  const auto path = dir.write(parts);
  // The second title comes from the later entry named Chart1, whose id leads to a worksheet; the
  // earlier Chart1 is a chartsheet and is not listed.
  EXPECT_EQ(sheet_titles(path), (std::vector<std::string>{"Data", "Chart1"}));
  const auto wb = load_workbook(path);
  EXPECT_EQ(wb->find_sheet("Data")->value(1, 1).i, 7);
  const std::pair<const char*, ListedSheetKind> kinds[] = {
      {"Data", ListedSheetKind::None},
      {"Chart1", ListedSheetKind::None},  // the worksheet of that title is found
      {"Dialog1", ListedSheetKind::DialogSheet},
      {"Macro1", ListedSheetKind::MacroSheet},
      {"Macro2", ListedSheetKind::MacroSheet},
      {"Odd", ListedSheetKind::Other},
      {"Code", ListedSheetKind::WithoutPart},
      {"NoId", ListedSheetKind::WithoutPart},
      {"Nothing", ListedSheetKind::None},
      {"code", ListedSheetKind::None},  // titles match exactly
  };
  for (const auto& [title, kind] : kinds) {
    EXPECT_EQ(wb->other_sheet_kind(title), kind) << title;
    // The two look-ups must not overlap: a title reported as some other kind of sheet has no
    // worksheet behind it. For None both answers are possible, since "Data" exists and "Nothing"
    // does not.
    if (kind != ListedSheetKind::None) {
      EXPECT_EQ(wb->find_sheet(title), nullptr) << title;
    }
  }
}

TEST(ReaderPackage, AChartSheetIsListedAsOne) {
  test::TempDir dir;
  const auto wb = load_workbook(dir.write(odd_package()));
  // The package holds no charts/c.xml, so the kind must come from the relationship's type without
  // opening the target.
  EXPECT_EQ(wb->other_sheet_kind("Chart"), ListedSheetKind::ChartSheet);
}

TEST(ReaderPackage, OnlyTheSheetsAskedForAreRead) {
  test::TempDir dir;
  auto parts = odd_package();
  // Replaces the part of the second worksheet with text that breaks off inside a tag.
  parts["book/data/first.xml"] = "<worksheet><sheetData><row><c r=\"A1\"";  // not well-formed
  const auto path = dir.write(parts);
  EXPECT_EQ(sheet_titles(path).size(), 2u);
  const auto wb = load_workbook(path);
  ASSERT_EQ(wb->sheet_count(), 2u);
  // Asking for the title does not load the sheet, so it works although the part is damaged.
  // sheet(1) would throw here.
  EXPECT_EQ(wb->sheet_title(1), "日本語");
  EXPECT_EQ(wb->find_sheet("Zweite & erste")->value(2, 2).i, 2);
  // The damaged sheet fails when asked for, naming the file and the part, and
  // fails the same way when asked again; the other sheet stays usable.
  std::string first;
  try {
    wb->find_sheet("日本語");
    ADD_FAILURE() << "no error";
  } catch (const ReadError& e) {
    first = e.what();
  }
  // rfind with position 0 tests whether the message starts with this text; the parser's own
  // details after it are left open. The part is named as its relationship spells it, not in the
  // lower case it is stored under.
  EXPECT_EQ(first.rfind("book.xlsx: Book/Data/First.xml: malformed XML", 0), 0u) << first;
  try {
    wb->sheet(1);
    ADD_FAILURE() << "no error";
  } catch (const ReadError& e) {
    // The whole message must be the same, so a repeated request may not end in a half-loaded sheet
    // or in a different error.
    EXPECT_EQ(e.what(), first);
  }
  EXPECT_EQ(&wb->sheet(0), wb->find_sheet("Zweite & erste"));
}

// A workbook whose titles point at worksheet parts: {title, part}.
test::Parts titled_package(const std::vector<std::pair<std::string, std::string>>& sheets) {
  // Starts from the ordinary fixture and replaces its relationships and sheet list. Parts are
  // given relative to xl/, and several titles may name the same one. Titles and part names go into
  // the XML unescaped, so they must not hold characters such as '&' or quotes. Parts beyond the
  // fixture's have to be added by the caller.
  test::Parts parts = test::workbook_parts(sheet_xml(""));
  std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  std::string list;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string id = std::string("r") + std::to_string(i);
    rels += "<Relationship Id=\"" + id + "\" Type=\"" + rel_ns + "/worksheet\" Target=\"" +
            sheets[i].second + "\"/>";
    list += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + std::to_string(i + 1) +
            "\" r:id=\"" + id + "\"/>";
  }
  // This also drops the fixture's other relationships, so a caller that needs shared strings has
  // to add theirs again, as tentative_package does.
  parts["xl/_rels/workbook.xml.rels"] = rels + "</Relationships>";
  parts["xl/workbook.xml"] = std::string("<workbook xmlns=\"") + test::main_ns + "\" xmlns:r=\"" +
                             rel_ns + "\"><sheets>" + list + "</sheets></workbook>";
  return parts;
}

TEST(ReaderPackage, TitlesOfOnePartShareOneReading) {
  std::string rows;
  for (int r = 1; r <= 2000; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"B" + std::to_string(r) + "\"><v>" +
            std::to_string(r * 7) + "</v></c></row>";
  // "SHEET1.xml" differs from "sheet1.xml" by case alone and so names the same part, which must be
  // recognised before it is read a second time.
  auto parts = titled_package({{"One", "worksheets/sheet1.xml"},
                               {"Two", "worksheets/SHEET1.xml"},
                               {"Other", "worksheets/sheet2.xml"}});
  parts["xl/worksheets/sheet1.xml"] = sheet_xml(rows);
  parts["xl/worksheets/sheet2.xml"] = sheet_xml(rows);
  test::TempDir dir;
  const auto path = dir.write(parts);

  // A package budget with room for the small parts and one reading of the sheet.
  const std::uint64_t sheet_size = parts["xl/worksheets/sheet1.xml"].size();
  // The 4096 bytes are for the small parts. A row takes at least 39 bytes, so the sheet is at
  // least 78'000 bytes long and a second reading cannot fit into the spare room.
  const std::uint64_t budget = sheet_size + 4096;
  const auto wb =
      read_detail::open_workbook(std::make_unique<read_detail::ZipArchive>(path, budget));
  // Both sheets are taken while the budget allows a single reading, so the second call succeeds
  // only if it uses the cells the first one read. Each still has its own title.
  const Sheet& one = wb->sheet(0);
  const Sheet& two = wb->sheet(1);
  EXPECT_EQ(one.title(), "One");
  EXPECT_EQ(two.title(), "Two");
  EXPECT_EQ(two.value(2000, 2).i, 14000);
  EXPECT_EQ(one.value(2000, 2).i, 14000);
  EXPECT_EQ(wb->find_sheet("Two"), &two);
  // A second part of the same size does not fit the budget any more.
  try {
    // sheet2.xml has the same content but is a part of its own, so it has to be read, and that
    // exceeds the budget. This also shows that the budget was tight enough for the checks above to
    // mean something.
    wb->find_sheet("Other");
    ADD_FAILURE() << "no error";
  } catch (const ReadError& e) {
    EXPECT_NE(std::string(e.what()).find("(the limit of one workbook)"), std::string::npos)
        << e.what();
  }
}

// Sheets for the tentative look-ups: Big (2000 cells), Small (200 cells), Twin
// (Small's part), Text (one shared string), Bad (malformed); with shared strings.
test::Parts tentative_package() {
  // Rows numbered from 1 to count with one cell in column A that holds its row number, so
  // value(200, 1) is 200.
  const auto rows = [](int count) {
    std::string out;
    for (int r = 1; r <= count; ++r)
      out += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
             std::to_string(r) + "</v></c></row>";
    return out;
  };
  auto parts = titled_package({{"Big", "worksheets/big.xml"},
                               {"Small", "worksheets/small.xml"},
                               {"Twin", "worksheets/small.xml"},
                               {"Text", "worksheets/text.xml"},
                               {"Bad", "worksheets/bad.xml"}});
  parts["xl/worksheets/big.xml"] = sheet_xml(rows(2000));
  parts["xl/worksheets/small.xml"] = sheet_xml(rows(200));
  parts["xl/worksheets/text.xml"] =
      sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>");
  // The <c> element is not closed before </row>, which makes the part malformed.
  parts["xl/worksheets/bad.xml"] = sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></row>");
  parts["xl/sharedStrings.xml"] = test::sst_xml("<si><t>" + std::string(5000, 's') + "</t></si>");
  // titled_package writes worksheet relationships only; without this one the shared strings part
  // would be in the package but not be tied to the workbook.
  std::string& rels = parts["xl/_rels/workbook.xml.rels"];
  rels.insert(rels.rfind("</Relationships>"),
              std::string("<Relationship Id=\"sst\" Type=\"") + rel_ns +
                  "/sharedStrings\" Target=\"sharedStrings.xml\"/>");
  return parts;
}

// What find_sheet gives, as text.
std::string found(const std::function<const Sheet*()>& find) {
  // Gives "ok", the title, the number of rows and at most three characters of A1, so Big reads "ok
  // Big 2000 1" and the 5000-character text of Text shortens to "sss". Since the first word tells
  // the outcome, callers can cut at the first space. Exceptions other than ReadError pass through,
  // among them the std::logic_error for an open look-up.
  try {
    const Sheet* sheet = find();
    if (!sheet) return "null";
    return "ok " + sheet->title() + " " + std::to_string(sheet->used_size().rows) + " " +
           std::string(cell_text(sheet->value(1, 1))).substr(0, 3);
  } catch (const ReadError& e) {
    return std::string("error ") + e.what();
  }
}

TEST(ReaderPackage, ATentativeLookUpDroppedLeavesTheWorkbookAsBefore) {
  // Steps: "+T" find_sheet(T), "!T" a tentative look-up of T kept, "?T" one
  // dropped. Each case runs once with its steps and once with the dropped
  // look-ups left out and the kept ones as plain find_sheet: the workbook
  // must answer the same and count the same inflated bytes.
  test::TempDir dir;
  const auto path = dir.write(tentative_package());
  // Hands back a plain pointer to the archive as well, taken before the archive is moved into the
  // workbook, so that the test can read its counters. The pointer is good only while that workbook
  // lives.
  const auto open = [&](std::uint64_t package_budget, read_detail::CellBudget cells,
                        const read_detail::ZipArchive*& zip) {
    auto archive = std::make_unique<read_detail::ZipArchive>(path, package_budget);
    zip = archive.get();
    return read_detail::open_workbook(std::move(archive), cells);
  };
  // The package budget that holds the small parts, the shared strings and Big.
  std::uint64_t up_to_big = 0;
  {
    const read_detail::ZipArchive* zip = nullptr;
    const auto wb = open(read_detail::default_package_budget, {}, zip);
    ASSERT_NE(wb->find_sheet("Big"), nullptr);
    // Measured on a real load rather than written down, so the tight budget follows when the
    // fixture changes.
    up_to_big = zip->inflated_bytes();
  }
  const std::uint64_t roomy = read_detail::default_package_budget;
  // Small has 200 rows of at least 39 bytes, some 7800 bytes, so the spare 1000 cannot hold it
  // next to Big.
  const std::uint64_t tight = up_to_big + 1000;  // Big and Small do not fit together
  const read_detail::CellBudget cells_all{};
  // Big has 2000 cells and Small 200: either fits into 2100, both together do not. The case that
  // allows 2200 has room for exactly both.
  const read_detail::CellBudget cells_2100{read_detail::max_cells_per_sheet, 2100, 0};
  struct Case {
    const char* name;
    std::uint64_t package_budget;
    read_detail::CellBudget cells;
    std::vector<std::string> steps;
    std::vector<std::string> expected;  // the first word of each step's answer that counts
    int reads_again;                    // parts read beyond what the plain look-ups read
  };
  // Take "cells given back": ?Big reads 2000 cells and returns them when dropped, so +Small fits.
  // +Big then needs 2200 in all and fails, just as in the plain workbook. If the drop kept its
  // cells, +Small would already fail. Big's dropped reading is the one extra part read.
  const std::vector<Case> cases = {
      {"cells given back", roomy, cells_2100, {"?Big", "+Small", "+Big"}, {"ok", "error"}, 1},
      {"bytes given back", tight, cells_all, {"?Big", "+Small", "+Big"}, {"ok", "error"}, 1},
      {"shared strings read again", tight, cells_all, {"?Small", "+Big"}, {"ok"}, 1},
      {"shared strings kept", roomy, cells_all, {"+Text", "?Big", "+Small"}, {"ok", "ok"}, 1},
      {"failure forgotten", roomy, cells_all, {"?Bad", "+Bad", "+Bad"}, {"error", "error"}, 0},
      {"failure after a drop", tight, cells_2100, {"+Big", "?Small", "+Small"}, {"ok", "error"}, 0},
      {"cached sheet", tight, cells_all, {"+Small", "?Small", "?Twin", "+Big"}, {"ok", "error"}, 0},
      {"kept like find_sheet",
       tight,
       cells_all,
       {"!Big", "!Small", "!Bad", "!Nope", "+Small", "+Bad", "!Text"},
       {"ok", "error", "error", "null", "error", "error", "ok"},
       0},
      // What a dropped look-up read is taken again, not read again, while it
      // still gives what a read would give.
      {"dropped again and again", roomy, cells_all, {"?Big", "?Big", "?Big", "+Big"}, {"ok"}, 0},
      {"shared strings shelved",
       roomy,
       cells_all,
       {"?Text", "?Text", "+Text", "+Small"},
       {"ok", "ok"},
       0},
      {"shared strings taken from the shelf", roomy, cells_all, {"?Text", "+Small"}, {"ok"}, 1},
      {"failure shelved", roomy, cells_2100, {"?Bad", "?Bad", "!Bad"}, {"error"}, 0},
      // A part read afresh empties the shelf: the shelved one is read again.
      {"shelf emptied by a fresh read",
       roomy,
       {read_detail::max_cells_per_sheet, 2200, 0},
       {"?Big", "+Small", "+Big"},
       {"ok", "ok"},
       1},
      {"another part read between", roomy, cells_all, {"?Big", "?Twin", "+Big"}, {"ok"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const read_detail::ZipArchive* zip = nullptr;
    const read_detail::ZipArchive* plain_zip = nullptr;
    // The two workbooks have the same file and limits but separate archives, so the counters of
    // one do not touch the other's.
    const auto wb = open(c.package_budget, c.cells, zip);
    const auto plain = open(c.package_budget, c.cells, plain_zip);
    std::vector<std::string> answers, plain_answers;
    for (const std::string& step : c.steps) {
      const std::string title = step.substr(1);
      if (step[0] == '?') {
        // The result is not stored, so the look-up is dropped at the end of this statement. Such a
        // step records no answer and is not run on the plain workbook.
        wb->find_sheet_tentatively(title);
        continue;
      }
      if (step[0] == '!') {
        // This call stands outside found, so a part that cannot be read must not throw yet: for
        // "!Bad" the ReadError has to come from keep(), where found turns it into text.
        const auto tentative = wb->find_sheet_tentatively(title);
        answers.push_back(found([&] { return tentative->keep(); }));
      } else {
        answers.push_back(found([&] { return wb->find_sheet(title); }));
      }
      plain_answers.push_back(found([&] { return plain->find_sheet(title); }));
    }
    EXPECT_EQ(answers, plain_answers);
    // The bytes a dropped look-up inflated must have been given back. parts_read, checked next, is
    // not given back, which is how the test sees whether a dropped part was read again or reused.
    EXPECT_EQ(zip->inflated_bytes(), plain_zip->inflated_bytes());
    EXPECT_EQ(zip->parts_read(),
              plain_zip->parts_read() + static_cast<std::uint64_t>(c.reads_again));
    // An assertion that ends the test on a mismatch, because the loop below indexes expected by
    // the position in answers.
    ASSERT_EQ(answers.size(), c.expected.size());
    for (std::size_t k = 0; k < answers.size(); ++k)
      EXPECT_EQ(answers[k].substr(0, answers[k].find(' ')), c.expected[k]) << answers[k];
  }
}

// A look-up asked to stop, before or while it loads, leaves the workbook as
// before when dropped, and still gives the sheet when kept.
TEST(ReaderPackage, AStoppedTentativeLookUpIsDroppedOrDoneWhenKept) {
  test::TempDir dir;
  const auto path = dir.write(tentative_package());
  const auto wb = load_workbook(path);
  std::stop_source stopped;
  // The stop is requested before either look-up begins, so both get a token that is already
  // stopped.
  stopped.request_stop();
  wb->find_sheet_tentatively("Big", stopped.get_token());
  // With the load stopped, keep() has to do or finish the work itself; a stopped look-up that is
  // kept gives the same answer as find_sheet.
  const auto kept = wb->find_sheet_tentatively("Text", stopped.get_token());
  EXPECT_EQ(found([&] { return kept->keep(); }).substr(0, 10), "ok Text 1 ");
  // kept is still in scope here, so this also shows that keep() closes the look-up: while one is
  // open, find_sheet throws. Big loads in full although its own look-up was stopped and dropped.
  EXPECT_EQ(found([&] { return wb->find_sheet("Big"); }).substr(0, 12), "ok Big 2000 ");
}

TEST(ReaderPackage, ATentativeLookUpOfALoadedSheetGivesThatSheet) {
  test::TempDir dir;
  const auto wb = load_workbook(dir.write(tentative_package()));
  // The pointer serves as the reference for what follows: keeping or dropping a look-up must
  // neither replace nor free a sheet that is already loaded, and the pointer is used again after
  // the drop.
  const Sheet* small = wb->find_sheet("Small");
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(wb->find_sheet_tentatively("Small")->keep(), small);
  wb->find_sheet_tentatively("Small");  // dropped: the sheet stays loaded
  EXPECT_EQ(wb->find_sheet("Small"), small);
  EXPECT_EQ(small->value(200, 1).i, 200);
  // Twin shares Small's part: dropping its look-up leaves the part loaded.
  wb->find_sheet_tentatively("Twin");
  EXPECT_EQ(wb->find_sheet("Twin")->value(200, 1).i, 200);

  // Nothing loads while a tentative look-up is open.
  const auto open = wb->find_sheet_tentatively("Big");
  // A std::logic_error and not a ReadError, since the fault lies in the order of calls and not in
  // the file. It holds for plain and tentative look-ups alike, until keep() is called.
  EXPECT_THROW(wb->find_sheet("Text"), std::logic_error);
  EXPECT_THROW(wb->find_sheet_tentatively("Text"), std::logic_error);
  ASSERT_NE(open->keep(), nullptr);
  EXPECT_EQ(found([&] { return wb->find_sheet("Text"); }).substr(0, 10), "ok Text 1 ");
}

TEST(ReaderPackage, TheNumberOfListedSheetsIsCapped) {
  test::TempDir dir;
  // The cap itself must load and one more must not, so a limit off by one shows in either
  // direction. All titles point at one small part, which keeps the file small.
  for (const std::size_t n : {read_detail::max_listed_sheets, read_detail::max_listed_sheets + 1}) {
    std::vector<std::pair<std::string, std::string>> sheets;
    for (std::size_t i = 0; i < n; ++i)
      sheets.emplace_back(std::string("S") + std::to_string(i), "worksheets/sheet1.xml");
    // The file name carries n, so the two rounds write separate files.
    const auto path =
        dir.write(titled_package(sheets), std::string("n") + std::to_string(n) + ".xlsx");
    if (n == read_detail::max_listed_sheets) {
      const auto wb = load_workbook(path);
      EXPECT_EQ(wb->sheet_count(), n);
      EXPECT_EQ(wb->sheet_title(n - 1), std::string("S") + std::to_string(n - 1));
      EXPECT_EQ(sheet_titles(path).size(), n);
      continue;
    }
    try {
      // No sheet is asked for: the count is checked while the workbook's list is read.
      // sheet_titles applies the same cap.
      load_workbook(path);
      ADD_FAILURE() << "no error";
    } catch (const ReadError& e) {
      EXPECT_EQ(std::string(e.what()),
                "xl/workbook.xml: the workbook lists more than 10000 sheets; refused");
    }
    EXPECT_THROW(sheet_titles(path), ReadError);
  }
}

// Elements and attributes of another namespace that look like SpreadsheetML
// count for nothing in the workbook, its relationships, the shared strings
// and the styles; the same names under a prefix bound to SpreadsheetML count.
TEST(ReaderPackage, LookAlikeMarkupOfAnotherNamespaceCountsForNothing) {
  // Declares the prefix on the very element it is inserted into, so each fragment is well-formed
  // on its own.
  const std::string other = " xmlns:x=\"urn:look-alike\"";
  // Each decoy would shift or change a result if it counted. The x:si would become string 0 in
  // place of "real", the x:t would add "fake" to it, and the x:xf with number format 14, a date,
  // would become format 1, which B1 uses.
  auto parts = test::workbook_parts(
      test::sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                      "<c r=\"B1\" s=\"1\"><v>1</v></c></row>"),
      test::styles_xml("<cellXfs" + other +
                       "><xf numFmtId=\"0\"/><x:xf numFmtId=\"14\"/><xf numFmtId=\"2\"/>"
                       "</cellXfs>"),
      test::sst_xml("<x:si" + other + "><t>hidden</t></x:si><si" + other +
                    "><t>real</t><x:t>fake</x:t></si>"));
  std::string& workbook = parts["xl/workbook.xml"];
  // A replacement of length 0 is an insertion: the decoy goes ahead of the real sheet and borrows
  // its relationship id, so counting it would give two sheets, with "Decoy" first.
  workbook.replace(workbook.find("<sheet name"), 0,
                   "<x:sheet" + other + " name=\"Decoy\" sheetId=\"9\" r:id=\"rId1\"/>");
  // Gives the real sheet a second attribute named id, in the foreign namespace and ahead of r:id.
  // Matching on the local name alone would pick up rId9.
  workbook.replace(workbook.find("r:id=\"rId1\"/></sheets>"), 0, "x:id=\"rId9\"" + other + " ");
  std::string& rels = parts["xl/_rels/workbook.xml.rels"];
  // The decoy has the same Id as the real relationship and comes first, so a reader that took it
  // would follow rId1 to a different target.
  rels.replace(rels.find("<Relationship "), 0,
               "<x:Relationship" + other + " Id=\"rId1\" Type=\"x/worksheet\" Target=\"no.xml\"/>");
  test::TempDir dir;
  auto wb = load_workbook(dir.write(parts));
  ASSERT_EQ(wb->sheet_count(), 1u);
  EXPECT_EQ(wb->sheet(0).title(), "Sheet1");
  EXPECT_EQ(wb->sheet(0).value(1, 1).text, "real");
  // The second cell format is the third xf: a number format, not a date.
  EXPECT_EQ(wb->sheet(0).value(1, 2).kind, ValueKind::Integer);
  EXPECT_EQ(wb->format(1).number_format, "0.00");
  // An unbound prefix is malformed, as for any XML reader with namespaces.
  workbook.replace(workbook.find("<sheets>"), 0, "<y:fileVersion/>");
  EXPECT_THROW(load_workbook(dir.write(parts, "unbound.xlsx")), ReadError);
}

TEST(ReaderPackage, StrictNamespaceIsReadLikeTransitional) {
  // Strict files differ in both namespaces, the one of the elements and the one that r:id and the
  // relationship types are built on. The namespace of the Relationships element itself stays the
  // same.
  const std::string strict_main = "http://purl.oclc.org/ooxml/spreadsheetml/main";
  const std::string strict_rel = "http://purl.oclc.org/ooxml/officeDocument/relationships";
  test::Parts parts;
  parts["_rels/.rels"] =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"r\" Type=\"" +
      strict_rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
  parts["xl/_rels/workbook.xml.rels"] =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"r1\" Type=\"" +
      strict_rel +
      "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
      "<Relationship Id=\"r2\" Type=\"" +
      strict_rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
  parts["xl/workbook.xml"] =
      "<workbook xmlns=\"" + strict_main + "\" xmlns:r=\"" + strict_rel +
      "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"r1\"/></sheets></workbook>";
  parts["xl/sharedStrings.xml"] = "<sst xmlns=\"" + strict_main + "\"><si><t>strict</t></si></sst>";
  parts["xl/worksheets/sheet1.xml"] =
      "<worksheet xmlns=\"" + strict_main +
      "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>";
  test::TempDir dir;
  auto wb = load_workbook(dir.write(parts));
  EXPECT_EQ(wb->sheet(0).title(), "S");
  // The text comes from the shared strings part, so this passes only if that relationship type and
  // the sst element are recognised in their strict form as well.
  EXPECT_EQ(wb->sheet(0).value(1, 1).text, "strict");
}

TEST(ReaderPackage, AnEmptyWorkbookHasNoSheets) {
  test::TempDir dir;
  auto parts = test::workbook_parts(sheet_xml(""));
  // The worksheet part stays in the package; with nothing in the workbook's list it must not be
  // counted, and loading must succeed rather than fail for lack of sheets.
  parts["xl/workbook.xml"] =
      std::string("<workbook xmlns=\"") + test::main_ns + "\"><sheets/></workbook>";
  auto wb = load_workbook(dir.write(parts));
  EXPECT_EQ(wb->sheet_count(), 0u);
}

}  // namespace
}  // namespace tabvane::xlsx
