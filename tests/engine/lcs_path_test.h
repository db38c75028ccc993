// Tests that run on each LCS path in turn (the widest one the processor has
// is the one in use otherwise); a path the processor lacks is reported as
// skipped, never as passed.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/bounds.h"

namespace tabvane {

class OnEachLcsPath : public ::testing::TestWithParam<LcsPath> {
 protected:
  void SetUp() override {
    previous_ = lcs_path();
    if (!lcs_path_available(GetParam())) GTEST_SKIP() << "this processor lacks the path";
    ASSERT_TRUE(set_lcs_path(GetParam()));
    ASSERT_EQ(lcs_path(), GetParam());
  }
  void TearDown() override { set_lcs_path(previous_); }

 private:
  LcsPath previous_ = LcsPath::words;
};

inline std::string lcs_path_name(const ::testing::TestParamInfo<LcsPath>& info) {
  switch (info.param) {
    case LcsPath::words:
      return "words";
    case LcsPath::avx2:
      return "avx2";
    case LcsPath::avx512:
      return "avx512";
  }
  return "unknown";
}

// INSTANTIATE_TEST_SUITE_P(Paths, Suite, each_lcs_path(), lcs_path_name);
inline auto each_lcs_path() {
  return ::testing::Values(LcsPath::words, LcsPath::avx2, LcsPath::avx512);
}

}  // namespace tabvane
