// Fuzz target of the scanner: any bytes, read as a worksheet part and as a
// shared strings part through the scanner (which hands what it does not read
// exactly to the expat parser) and through the expat parser alone, each cut
// into pieces two ways. The two must store the same cells or texts or end
// with the same error; any difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_package.h"
#include "sheet_compare.h"
#include "xlsx/read/sheet_reader.h"
#include "xlsx/read/styles.h"

namespace {

using namespace tabvane::xlsx;

// The fixed shared strings and styles that the fuzzed cells refer to.
struct Fixture {
  read_detail::SharedStrings sst;
  read_detail::Styles styles;
  Fixture() {
    for (const char* s : {"zero", "one", "two", "three"}) sst.add(s);
    styles = read_detail::read_styles("xl/styles.xml", tabvane::fuzz::fixed_styles, {});
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Fixture fixture;
  const read_detail::SheetContext context{fixture.sst, fixture.styles, size % 2 == 1};
  const std::string xml(reinterpret_cast<const char*>(data), size);
  // Small pieces whose sizes follow from the input, so that every place of
  // it comes to lie at the end of a piece in some run.
  std::uint32_t h = 2166136261u;
  for (const char c : xml) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  const std::vector<std::vector<std::size_t>> cuts = {
      {std::size_t{1} << 16},
      {1 + h % 61, 1 + (h >> 8) % 7, 1 + (h >> 12) % 3, 1 + (h >> 16) % 257}};
  for (const auto& cut : cuts) {
    const auto bytes = test::bytes_in_pieces(xml, cut);
    // A small budget, partly used, so that both cell limits are met too.
    const read_detail::CellBudget budget{3000, 5000, 1000};
    const auto parsed = test::read_through(bytes, "xl/worksheets/sheet1.xml", context, budget,
                                           read_detail::SheetXmlPath::Expat);
    const auto scanned = test::read_through(bytes, "xl/worksheets/sheet1.xml", context, budget,
                                            read_detail::SheetXmlPath::Scanner);
    const std::string difference = test::difference(parsed, scanned, fixture.sst);
    if (!difference.empty()) {
      std::fprintf(stderr, "the scanner and the parser differ: %s\n", difference.c_str());
      std::abort();
    }
    // The same bytes as a shared strings part.
    const auto strings_parsed =
        test::read_strings_through(bytes, "xl/sharedStrings.xml", read_detail::SheetXmlPath::Expat);
    const auto strings_scanned = test::read_strings_through(bytes, "xl/sharedStrings.xml",
                                                            read_detail::SheetXmlPath::Scanner);
    const std::string strings_difference = test::difference(strings_parsed, strings_scanned);
    if (!strings_difference.empty()) {
      std::fprintf(stderr, "the scanner and the parser differ on shared strings: %s\n",
                   strings_difference.c_str());
      std::abort();
    }
  }
  return 0;
}
