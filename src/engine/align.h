// Row alignment: the greedy forward decisions Pair / LeftOnly / RightOnly.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/key_list.h"

namespace tabvane {

// One call's result: positions (0-based) or absent, and the scan flag out.
struct AlgResult {
  std::optional<std::int64_t> left;
  std::optional<std::int64_t> right;
  int flag = 0;
};

// One decision from key lists l1/l2 at positions idx1/idx2 with flag flg.
AlgResult alg(const std::vector<std::string>& l1, const std::vector<std::string>& l2,
              std::int64_t idx1, std::int64_t idx2, std::int64_t max1, std::int64_t max2, int flg,
              double threshold);

enum class Decision : std::uint8_t { Pair, LeftOnly, RightOnly, Done };

// One step of a pair's decision sequence, with 1-based row numbers
// (i for Pair/LeftOnly, j for Pair/RightOnly; 0 where absent).
struct Step {
  Decision decision = Decision::Done;
  std::int64_t i = 0;
  std::int64_t j = 0;
};

// The decision sequence of one pair, computed with the fast search (same
// decisions as calling alg in a loop). Keys are trimmed once and indexed.
// The Aligner reads the two key lists in place: they must outlive it and stay
// unchanged (temporaries are refused at compile time). A KeyList without
// trailing white space (as trimmed_key_list builds it) is indexed with the
// hashes it holds, which are read only by the constructor; the keys of any
// other are trimmed and hashed by the constructor.
class Aligner {
 public:
  Aligner(const KeyList& left, const KeyList& right, double threshold);
  Aligner(KeyList&&, const KeyList&, double) = delete;
  Aligner(const KeyList&, KeyList&&, double) = delete;
  Aligner(KeyList&&, KeyList&&, double) = delete;
  Aligner(const std::vector<std::string>& left, const std::vector<std::string>& right,
          double threshold);
  Aligner(std::vector<std::string>&&, const std::vector<std::string>&, double) = delete;
  Aligner(const std::vector<std::string>&, std::vector<std::string>&&, double) = delete;
  Aligner(std::vector<std::string>&&, std::vector<std::string>&&, double) = delete;
  ~Aligner();
  Aligner(const Aligner&) = delete;
  Aligner& operator=(const Aligner&) = delete;
  // The next decision; Done once both sides are exhausted (and ever after).
  Step next();
  // Full ratios computed so far (for benchmarks).
  std::uint64_t ratios_computed() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The sequence of `alg` called in a loop, one call per decision, up to (not
// including) Done: the plain form of the decisions that Aligner makes with
// its index, slow on long lists (a decision may scan both lists). `flags`,
// when given, receives the flag out of every call, the one of Done included.
std::vector<Step> alg_steps(const std::vector<std::string>& left,
                            const std::vector<std::string>& right, double threshold,
                            std::vector<int>* flags = nullptr);

// The whole sequence up to (not including) Done.
std::vector<Step> align_all(const std::vector<std::string>& left,
                            const std::vector<std::string>& right, double threshold);

}  // namespace tabvane
