// Loads one workbook with the reader and reports the load time, the inflated
// size of its sheet XML, the throughput over it and the peak resident memory.
#include <sys/resource.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "xlsx/read/workbook_reader.h"

namespace {

// The inflated bytes of the worksheet parts (xl/worksheets/*.xml).
double sheet_xml_bytes(const char* path) {
  int error = 0;
  zip_t* z = zip_open(path, ZIP_RDONLY, &error);
  if (z == nullptr) return 0;
  double total = 0;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
    const std::string name = st.name;
    if (name.rfind("xl/worksheets/", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".xml") total += st.size;
  }
  zip_discard(z);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: xlsx_read_bench FILE.xlsx\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  auto workbook = tabvane::xlsx::load_workbook(argv[1]);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::size_t cells = 0;
  for (std::size_t k = 0; k < workbook->sheet_count(); ++k) {
    workbook->sheet(k).visit_cells([&](std::int64_t, std::int32_t) { ++cells; });
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double mb = sheet_xml_bytes(argv[1]) / 1e6;
  std::printf("reader:   load %.2f s, %zu cells, sheet XML %.1f MB, %.1f MB/s, peak RSS %.0f MB\n", seconds, cells, mb,
              mb / seconds, usage.ru_maxrss / 1024.0);
  return 0;
}
