// The zip writer: archives read back by libzip and by Python's zipfile, the
// zip64 records through lowered limits, thread counts, CRCs and failures.
#include "xlsx/write/zip_writer.h"

#include <gtest/gtest.h>
#include <isa-l/crc.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>

#include "scratch_dir.h"
#include "xlsx/write/workbook_writer.h"
#include "zip_entries.h"

namespace tabvane::xlsx::write_detail {
namespace {

// An in-memory output with the file's semantics: a rewind overwrites.
class StringSink final : public ByteSink {
 public:
  std::string bytes;
  void write(const char* data, std::size_t n) override {
    bytes.replace(pos_, std::min<std::size_t>(n, bytes.size() - pos_), data, n);
    pos_ += n;
  }
  void patch(std::uint64_t offset, const std::string& b) override {
    bytes.replace(offset, b.size(), b);
  }
  void rewind(std::uint64_t offset) override { pos_ = offset; }

 private:
  std::size_t pos_ = 0;
};

// Text like a sheet's XML that deflate shrinks a few times, not trivially.
std::string text(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out;
  while (out.size() < n) {
    out +=
        "<c r=\"B" + std::to_string(rng() % 100000) + "\"><v>" + std::to_string(rng()) + "</v></c>";
  }
  out.resize(n);
  return out;
}

struct Part {
  std::string name;
  std::vector<std::string> pieces;
  std::string whole() const {
    std::string all;
    for (const auto& p : pieces) all += p;
    return all;
  }
};

std::vector<Part> sample_parts() {
  return {
      {"[Content_Types].xml", {"<Types/>"}},
      {"empty.xml", {""}},
      {"xl/名前/シート1.xml", {text(1000, 1)}},
      {"pieces.xml", {text(300'000, 2), "", text(70'000, 3), text(5, 4)}},
      {"last_piece_empty.xml", {text(1000, 5), ""}},
  };
}

std::string zip_bytes(const std::vector<Part>& parts, int level, unsigned threads,
                      ZipLimits limits = {}) {
  std::vector<PartSource> sources;
  for (const Part& p : parts) {
    sources.push_back(
        {p.name, p.pieces.size(), [&p](std::size_t k, std::string& out) { out += p.pieces[k]; }});
  }
  StringSink sink;
  ZipWriter zip(sink, limits);
  write_parts(sources, level, threads, zip);
  zip.finish();
  return sink.bytes;
}

class ZipWriterTest : public testing::ScratchDirTest {
 protected:
  std::filesystem::path file(const std::string& name, const std::string& bytes) const {
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // What Python's zipfile reads (see read_zip.py), or "failed" when it
  // refuses the archive.
  static std::string python_reads(const std::filesystem::path& path) {
    const std::string cmd =
        std::string(TABVANE_PYTHON) + " " + TABVANE_READ_ZIP + " '" + path.string() + "' 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) return "failed";
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    return pclose(pipe) == 0 ? out : "failed: " + out;
  }

  // Python's zipfile reads the archive at `path` as `parts` written at
  // `level`. Not checked in a Windows build: its tests run under Wine, which
  // cannot start the build machine's interpreter (a Linux program named at
  // configure time) and would hand it a Windows path.
  static void expect_python_reads(const std::filesystem::path& path, const std::vector<Part>& parts,
                                  int level) {
#ifdef _WIN32
    static_cast<void>(path);
    static_cast<void>(parts);
    static_cast<void>(level);
#else
    EXPECT_EQ(python_reads(path), python_expects(parts, level));
#endif
  }

  // read_zip.py's lines for `parts` written at `level`.
  static std::string python_expects(const std::vector<Part>& parts, int level) {
    std::string out;
    for (const Part& p : parts) {
      const std::string all = p.whole();
      char crc[9];
      std::snprintf(
          crc, sizeof crc, "%08lx",
          crc32(0, reinterpret_cast<const Bytef*>(all.data()), static_cast<uInt>(all.size())));
      const bool ascii = std::all_of(p.name.begin(), p.name.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
      out += p.name + "\t" + std::to_string(all.size()) + "\t" + (level == 0 ? "0" : "8") + "\t" +
             (ascii ? "0" : "1") + "\t" + crc + "\n";
    }
    return out;
  }

  static std::map<std::string, std::string> contents(const std::vector<Part>& parts) {
    std::map<std::string, std::string> out;
    for (const Part& p : parts) out[p.name] = p.whole();
    return out;
  }
};

std::uint16_t u16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

TEST_F(ZipWriterTest, LibzipAndPythonReadEveryLevelAndThreadCount) {
  const auto parts = sample_parts();
  for (const int level : {0, 1, 5, 9}) {
    for (const unsigned threads : {1u, 3u}) {
      SCOPED_TRACE("level " + std::to_string(level) + ", threads " + std::to_string(threads));
      const auto path = file("out.zip", zip_bytes(parts, level, threads));
      EXPECT_EQ(testing::zip_entries(path), contents(parts));
      expect_python_reads(path, parts, level);
    }
  }
}

TEST_F(ZipWriterTest, TheBytesDoNotDependOnTheThreads) {
  std::vector<Part> parts = sample_parts();
  Part many{"many.xml", {}};
  for (unsigned k = 0; k < 60; ++k) many.pieces.push_back(text(20'000 + 997 * k, 10 + k));
  parts.push_back(many);
  for (const int level : {0, 1}) {
    const std::string one = zip_bytes(parts, level, 1);
    for (const unsigned threads : {2u, 3u, 8u})
      EXPECT_EQ(zip_bytes(parts, level, threads), one) << level << " " << threads;
  }
}

// The seam: with limits of 100,000 bytes and 3 entries, "pieces.xml" passes
// the size limit (it is written again with zip64 room in its local header),
// the later entries' offsets pass it too, and the entries pass the count.
TEST_F(ZipWriterTest, Zip64RecordsOnlyWhereValuesPassTheLimits) {
  const auto parts = sample_parts();
  const ZipLimits small{100'000, 3};
  for (const int level : {0, 1}) {
    SCOPED_TRACE("level " + std::to_string(level));
    const std::string bytes = zip_bytes(parts, level, 2, small);
    const auto path = file("small.zip", bytes);
    EXPECT_EQ(testing::zip_entries(path), contents(parts));
    expect_python_reads(path, parts, level);
    EXPECT_NE(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos) << "no zip64 end";
    std::map<std::string, std::pair<unsigned, unsigned>> local;  // name: version, extra length
    const std::string signature("PK\x03\x04", 4);
    for (auto at = bytes.find(signature); at != std::string::npos;
         at = bytes.find(signature, at + 4)) {
      if (u16(bytes, at + 26) > 100) continue;  // deflated data that looks like a header
      local[bytes.substr(at + 30, u16(bytes, at + 26))] = {u16(bytes, at + 4), u16(bytes, at + 28)};
    }
    EXPECT_EQ(local["[Content_Types].xml"], std::make_pair(20u, 0u));
    EXPECT_EQ(local["pieces.xml"], std::make_pair(45u, 20u));
    EXPECT_EQ(local["last_piece_empty.xml"], std::make_pair(20u, 0u));

    const std::string plain = zip_bytes(parts, level, 2);
    EXPECT_EQ(plain.find(std::string("PK\x06\x06", 4)), std::string::npos);
    EXPECT_EQ(plain.find(std::string("\x01\x00\x10\x00", 4)), std::string::npos);
  }
}

TEST(ZipCrc, IsalMatchesZlib) {
  std::mt19937 rng(3);
  std::string data(100'003, '\0');
  for (auto& c : data) c = static_cast<char>(rng());
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  for (const std::size_t n : {0u, 1u, 7u, 16u, 63u, 64u, 1000u, 100'003u}) {
    EXPECT_EQ(crc32_gzip_refl(0, bytes, n), crc32(0, bytes, static_cast<uInt>(n))) << n;
  }
  // Continued from an earlier CRC, and combined from two.
  const std::uint32_t head = crc32_gzip_refl(0, bytes, 500);
  const std::uint32_t tail = crc32_gzip_refl(0, bytes + 500, 1000);
  EXPECT_EQ(crc32_gzip_refl(head, bytes + 500, 1000), crc32(0, bytes, 1500));
  EXPECT_EQ(crc32_combine(head, tail, 1000), crc32(0, bytes, 1500));
}

TEST(ZipWriterFailure, APieceThatThrowsStopsEveryThread) {
  for (const unsigned threads : {1u, 4u}) {
    const PartSource part{"broken.xml", 200, [](std::size_t k, std::string& out) {
                            if (k == 37) throw std::runtime_error("piece 37 is broken");
                            out += text(10'000, static_cast<unsigned>(k));
                          }};
    StringSink sink;
    ZipWriter zip(sink);
    try {
      write_parts({part}, 1, threads, zip);
      ADD_FAILURE() << "no error with " << threads << " threads";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "piece 37 is broken");
    }
  }
}

TEST(FdSink, AWriteErrorNamesItsCause) {
  FdSink sink(-1);
  sink.write("abc", 3);
  try {
    sink.flush();
    ADD_FAILURE() << "no error";
  } catch (const WriteError& e) {
    EXPECT_STREQ(e.what(), "cannot write the workbook: Bad file descriptor");
  }
}

}  // namespace
}  // namespace tabvane::xlsx::write_detail
