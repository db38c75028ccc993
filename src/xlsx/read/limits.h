// The reader's caps on outside input: each bounds the memory or time one
// workbook can cost. Every file of the real-world corpus stays far below them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tabvane::xlsx::read_detail {

// Cells stored for one sheet: 16 bytes each, so at most 1 GiB of cells (the
// largest corpus sheet holds 175 thousand cells; the format allows 17 billion).
inline constexpr std::uint64_t max_cells_per_sheet = std::uint64_t{1} << 26;

// Cells stored across a workbook's sheets: at most 2 GiB of cells.
inline constexpr std::uint64_t max_cells_per_workbook = std::uint64_t{1} << 27;

// One piece of markup (a tag with its attributes, a comment, a processing
// instruction): the parser sees it whole, so this bounds what is held back at
// once. The longest in the corpus is an attribute of 3 KB.
inline constexpr std::size_t max_xml_token_bytes = std::size_t{4} << 20;

// One text a cell or shared string collects: the format stores at most 32,767
// characters (at most 230 KB as UTF-8 with _xHHHH_ escapes); other writers may
// go beyond, but not by hundreds of megabytes.
inline constexpr std::size_t max_text_bytes = std::size_t{16} << 20;

// Bytes of the texts that a workbook's cells hold themselves (inline strings,
// formula results, error and date texts) across its sheets: like the shared
// strings, whose part may inflate to 512 MiB, they are held whole.
inline constexpr std::uint64_t max_cell_text_bytes_per_workbook = std::uint64_t{512} << 20;

// Pieces of markup ('<') in a styles part: every one of them may become an
// element of its tree (some 100 bytes each) and an entry of its tables. Real
// parts hold at most 1.3 per compressed byte (the corpus), or fewer than
// 524,288 in all (a workbook at the format's 64,000 cell formats, with as many
// named styles); more is refused.
inline constexpr std::uint64_t styles_markup_floor = std::uint64_t{1} << 19;
inline constexpr std::uint64_t styles_markup_per_compressed_byte = 4;

// Element nesting of any part (the deepest in the corpus is 30): walks over the
// tree are iterative, this keeps their explicit stacks small.
inline constexpr std::size_t max_xml_depth = 256;

// The cells a workbook may still store, and the bytes of their own texts,
// counted while its sheets are read and checked before a cell or text is stored.
struct CellBudget {
  std::uint64_t per_sheet = max_cells_per_sheet;
  std::uint64_t per_workbook = max_cells_per_workbook;
  std::uint64_t used = 0;  // cells stored so far by the workbook's sheets
  std::uint64_t text_bytes_per_workbook = max_cell_text_bytes_per_workbook;
  std::uint64_t text_bytes_used = 0;  // bytes of the cells' own texts stored so far
};

}  // namespace tabvane::xlsx::read_detail
