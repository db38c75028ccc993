// Writes the reader benchmark's workbook: one sheet of ROWS x COLS cells
// (default 200,000 x 30) with shared and unique texts, whole and fractional
// numbers, dates, dates with times, truth values and a few styles.
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// Both namespaces serve the worksheet and workbook parts, and rel_ns also prefixes the
// relationship types, so these strings have to agree across all the parts for the package to
// resolve.
const char* const main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Bijective base 26, built from the last letter forwards: there is no zero digit, hence the c - 1
// in both steps. For 30, 29 % 26 = 3 gives 'D', then 29 / 26 = 1 gives 'A', so the name is "AD".
// Zero or less gives an empty name.
std::string column_name(int c) {
  std::string s;
  for (; c > 0; c = (c - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (c - 1) % 26));
  return s;
}

// libzip reads a buffer source only when the archive is closed, long after a temporary `text` is
// gone, so the bytes go into a heap copy. The final 1 hands that copy to libzip, which releases it
// with free(), so it has to come from malloc. A failure ends the process, so callers check
// nothing.
void add_text(zip_t* z, const char* name, const std::string& text) {
  void* copy = std::malloc(text.size());
  std::copy(text.begin(), text.end(), static_cast<char*>(copy));
  zip_source_t* source = zip_source_buffer(z, copy, text.size(), 1);
  if (source == nullptr || zip_file_add(z, name, source, ZIP_FL_ENC_UTF_8) < 0) {
    std::fprintf(stderr, "cannot add %s\n", name);
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: xlsx_read_bench_gen OUT.xlsx [ROWS [COLS]]\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  const long rows = argc > 2 ? std::atol(argv[2]) : 200'000;
  const int cols = argc > 3 ? std::atoi(argv[3]) : 30;

  // The fixed seed makes equal ROWS and COLS give equal cell values. Each cell draws from this one
  // generator in row order, so adding or dropping a draw changes every random value after it.
  std::mt19937_64 rng(20241215);
  const char* const words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "東京", "大阪", "north", "south", "east",
                               "west", "red", "green", "blue", "open", "closed", "pending", "検収済", "ok", "n/a"};
  // Shared strings: a pool of repeated phrases, then one unique text per row.
  std::vector<std::string> pool;
  // The two words repeat every 400 entries, and the trailing number keeps the phrases distinct:
  // entries 21 and 421 are "beta beta 21" and "beta beta 421". The words hold no XML special
  // characters, so they are written unescaped.
  for (int i = 0; i < 5000; ++i) {
    pool.push_back(std::string(words[i % 20]) + " " + words[(i / 20) % 20] + " " + std::to_string(i));
  }
  // Cells refer to shared strings by position, so the order here is fixed: 0 to 4999 are the pool,
  // and 5000 onwards are the row texts.
  std::string sst = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"") + main_ns + "\">";
  for (const auto& s : pool) sst += "<si><t>" + s + "</t></si>";
  for (long r = 0; r < rows; ++r) sst += "<si><t>item " + std::to_string(r) + " of the register</t></si>";
  sst += "</sst>";

  // The sheet is written to a temporary file and added from there.
  const std::filesystem::path sheet_path = out.string() + ".sheet.tmp";
  std::FILE* f = std::fopen(sheet_path.string().c_str(), "wb");
  if (f == nullptr) return 1;
  std::fprintf(f, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"%s\" xmlns:r=\"%s\">",
               main_ns, rel_ns);
  // With the default size the dimension reads A1:AD200000. The column widths come before sheetData
  // because the worksheet schema fixes that order.
  std::fprintf(f, "<dimension ref=\"A1:%s%ld\"/><cols><col min=\"1\" max=\"1\" width=\"8\" customWidth=\"1\"/>"
               "<col min=\"2\" max=\"10\" width=\"24\" customWidth=\"1\"/></cols><sheetData>",
               column_name(cols).c_str(), rows);
  std::string row;
  // Each row is assembled in one string and written out at once, so the sheet's XML is never held
  // in memory as a whole.
  for (long r = 1; r <= rows; ++r) {
    row = "<row r=\"" + std::to_string(r) + "\">";
    for (int c = 1; c <= cols; ++c) {
      const std::string ref = column_name(c) + std::to_string(r);
      // The kind of cell depends on the column alone and repeats every ten columns; with 30
      // columns each case fills three of them.
      switch (c % 10) {
        case 1:  // whole numbers
          row += "<c r=\"" + ref + "\"><v>" + std::to_string(r * 7 + c) + "</v></c>";
          break;
        case 2:  // unique text
          // Row 1 points at index 5000, the first text after the pool. The text is unique to the
          // row, not to the cell: columns 2, 12 and 22 of one row share it.
          row += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(5000 + r - 1) + "</v></c>";
          break;
        case 3:
        case 4:  // repeated texts, some bold
          // The modulus must match the pool size, or these cells would reach into the row texts.
          // Style 3 is the bold font.
          row += "<c r=\"" + ref + "\"" + (c % 10 == 4 ? " s=\"3\"" : "") + " t=\"s\"><v>" + std::to_string(rng() % 5000) +
                 "</v></c>";
          break;
        case 5:
        case 6: {  // fractional numbers
          char buf[64];
          // The values run from 0.01 to 1000000 in steps of a hundredth. Fifteen significant
          // digits hide binary rounding noise, and %g drops trailing zeros, so a draw of 99 is
          // written as "1".
          std::snprintf(buf, sizeof buf, "%.15g", static_cast<double>(rng() % 100'000'000) / 100.0 + 0.01);
          row += "<c r=\"" + ref + "\"><v>" + buf + "</v></c>";
          break;
        }
        case 7:  // dates
          // Day serials 40000 to 48999 fall between 2009 and 2034; style 1 shows them as dates.
          row += "<c r=\"" + ref + "\" s=\"1\"><v>" + std::to_string(40000 + rng() % 9000) + "</v></c>";
          break;
        case 8: {  // dates with times
          char buf[64];
          // The whole part is the day and the fraction the time of day, so 40000.5 is noon. The
          // draw adds 0 to 8999.99999 days.
          std::snprintf(buf, sizeof buf, "%.10f", 40000 + static_cast<double>(rng() % 900'000'000) / 100'000.0);
          row += "<c r=\"" + ref + "\" s=\"2\"><v>" + buf + "</v></c>";
          break;
        }
        case 9:  // truth values on a fill, now and then empty but styled
          if (rng() % 8 == 0) {
            row += "<c r=\"" + ref + "\" s=\"4\"/>";
          } else {
            row += "<c r=\"" + ref + "\" s=\"4\" t=\"b\"><v>" + std::to_string(rng() % 2) + "</v></c>";
          }
          break;
        default:  // formula texts
          // The type "str" keeps the formula's text result in the cell itself, outside the shared
          // strings. The ampersand must be escaped: row 5 is written as B5&amp;"x" and parsed as
          // B5&"x".
          row += "<c r=\"" + ref + "\" t=\"str\"><f>B" + std::to_string(r) + "&amp;\"x\"</f><v>x" + std::to_string(r) +
                 "</v></c>";
          break;
      }
    }
    row += "</row>";
    std::fwrite(row.data(), 1, row.size(), f);
  }
  std::fputs("</sheetData></worksheet>", f);
  // Closing flushes the buffered rows to disk, which has to happen before libzip reads the file.
  std::fclose(f);

  int error = 0;
  // ZIP_TRUNCATE drops whatever an existing file at this path held. The parts added below are only
  // queued, and zip_close writes them.
  zip_t* z = zip_open(out.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (z == nullptr) return 1;
  const std::string pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
  add_text(z, "[Content_Types].xml",
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
           "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
           "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
           "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
           "</Types>");
  // Readers start here: this relationship leads to the workbook, whose own relationships lead to
  // the sheet, styles and shared strings.
  add_text(z, "_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" + pkg +
                                 "\"><Relationship Id=\"rId1\" Type=\"" + rel_ns +
                                 "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  add_text(z, "xl/_rels/workbook.xml.rels",
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" + pkg + "\">" +
               "<Relationship Id=\"rId1\" Type=\"" + rel_ns + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>" +
               "<Relationship Id=\"rId2\" Type=\"" + rel_ns + "/styles\" Target=\"styles.xml\"/>" +
               "<Relationship Id=\"rId3\" Type=\"" + rel_ns + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>");
  // The r:id must match the worksheet's Id in workbook.xml.rels, since that is the only link from
  // the sheet name to its part.
  add_text(z, "xl/workbook.xml", std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"") + main_ns +
                                     "\" xmlns:r=\"" + rel_ns +
                                     "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  // A cell's s attribute is a position in cellXfs: 1 is the built-in date format, 2 the custom
  // date and time, 3 bold, 4 the yellow fill. The fill is number 2 because spreadsheet programs
  // reserve the first two. Reordering any list here restyles the cells.
  add_text(z, "xl/styles.xml",
           std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet xmlns=\"") + main_ns + "\">" +
               "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd hh:mm:ss\"/></numFmts>"
               "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font><font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
               "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>"
               "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFFF00\"/><bgColor indexed=\"64\"/></patternFill></fill></fills>"
               "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
               "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
               "<cellXfs count=\"5\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
               "<xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
               "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
               "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
               "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyFill=\"1\"/></cellXfs>"
               "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>");
  add_text(z, "xl/sharedStrings.xml", sst);
  // Start 0 and length -1 take the whole file. It is read during zip_close, so the temporary file
  // must stay in place until then.
  zip_source_t* sheet = zip_source_file(z, sheet_path.string().c_str(), 0, -1);
  if (sheet == nullptr || zip_file_add(z, "xl/worksheets/sheet1.xml", sheet, ZIP_FL_ENC_UTF_8) < 0) return 1;
  // A failed zip_close leaves the archive handle valid, which is why zip_strerror can still use
  // it.
  if (zip_close(z) != 0) {
    std::fprintf(stderr, "cannot write %s: %s\n", out.string().c_str(), zip_strerror(z));
    return 1;
  }
  std::filesystem::remove(sheet_path);
  return 0;
}
