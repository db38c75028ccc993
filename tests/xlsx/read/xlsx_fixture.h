// Builds small .xlsx packages for the reader's tests: parts written with libzip
// into a temporary folder that is removed with the fixture.
#pragma once

#include <zip.h>

#include <filesystem>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

namespace tabvane::xlsx::test {

inline const char* const main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const char* const rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The parts of a package, by zip name.
using Parts = std::map<std::string, std::string>;

// A worksheet part around the given sheetData content (and optional elements before it).
inline std::string sheet_xml(const std::string& rows, const std::string& before = "") {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"") + main_ns + "\" xmlns:r=\"" +
         rel_ns + "\">" + before + "<sheetData>" + rows + "</sheetData></worksheet>";
}

// A one-sheet workbook named "Sheet1" whose sheet part is `sheet`, plus optional styles and shared strings.
inline Parts workbook_parts(const std::string& sheet, const std::string& styles = "", const std::string& sst = "",
                            const std::string& workbook_pr = "") {
  Parts parts;
  parts["[Content_Types].xml"] =
      "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
  parts["_rels/.rels"] = std::string("<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                         "<Relationship Id=\"rId1\" Type=\"") + rel_ns + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
  std::string rels = std::string("<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId1\" Type=\"") + rel_ns + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
  if (!styles.empty()) {
    rels += std::string("<Relationship Id=\"rId2\" Type=\"") + rel_ns + "/styles\" Target=\"styles.xml\"/>";
    parts["xl/styles.xml"] = styles;
  }
  if (!sst.empty()) {
    rels += std::string("<Relationship Id=\"rId3\" Type=\"") + rel_ns + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    parts["xl/sharedStrings.xml"] = sst;
  }
  parts["xl/_rels/workbook.xml.rels"] = rels + "</Relationships>";
  parts["xl/workbook.xml"] = std::string("<?xml version=\"1.0\"?><workbook xmlns=\"") + main_ns + "\" xmlns:r=\"" + rel_ns +
                             "\">" + workbook_pr + "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  parts["xl/worksheets/sheet1.xml"] = sheet;
  return parts;
}

// A shared strings part holding the given <si> items.
inline std::string sst_xml(const std::string& items) {
  return std::string("<?xml version=\"1.0\"?><sst xmlns=\"") + main_ns + "\">" + items + "</sst>";
}

// A styles part with the given numFmts/fonts/fills/borders/cellXfs content.
inline std::string styles_xml(const std::string& content) {
  return std::string("<?xml version=\"1.0\"?><styleSheet xmlns=\"") + main_ns + "\">" + content + "</styleSheet>";
}

// A temporary folder, removed when the fixture goes.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("tabvane_reader_test_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

  // Writes the parts as a zip package named `name`; returns its path.
  std::filesystem::path write(const Parts& parts, const std::string& name = "book.xlsx") const {
    const auto file = path_ / name;
    int error = 0;
    zip_t* z = zip_open(file.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (z == nullptr) throw std::runtime_error("cannot create the test zip");
    for (const auto& [part, content] : parts) {
      void* copy = std::malloc(content.size() + 1);
      std::memcpy(copy, content.data(), content.size());
      zip_source_t* source = zip_source_buffer(z, copy, content.size(), 1);
      if (source == nullptr || zip_file_add(z, part.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
        zip_discard(z);
        throw std::runtime_error("cannot add a part to the test zip");
      }
    }
    if (zip_close(z) != 0) throw std::runtime_error("cannot write the test zip");
    return file;
  }

  // Writes raw bytes as a file named `name`; returns its path.
  std::filesystem::path write_bytes(const std::string& bytes, const std::string& name) const {
    const auto file = path_ / name;
    std::FILE* f = std::fopen(file.string().c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return file;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace tabvane::xlsx::test
