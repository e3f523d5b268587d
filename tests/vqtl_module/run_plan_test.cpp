// Aligning the two individual tables, the task ranges and the memory plan.
#include "vqtl_module/run_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint32_t> aligned(const std::vector<const char*>& fam, const std::vector<const char*>& oii,
                              std::vector<uint32_t>* fam_rows) {
  std::vector<uint32_t> f(fam.size()), o(oii.size());
  uint32_t n = 99;
  EXPECT_EQ(align_fam_oii_ids(fam.data(), fam.size(), oii.data(), oii.size(), f.data(), o.data(), &n), 0);
  fam_rows->assign(f.begin(), f.begin() + n);
  return std::vector<uint32_t>(o.begin(), o.begin() + n);
}

TEST(Alignment, OiiOrderFirstRowsAndSeparatedKeys) {
  // Keys are "<fid>\t<iid>": family A with individual BC is not family AB
  // with individual C.
  const std::vector<const char*> fam = {"A\tBC", "f\t1", "f\t2", "f\t1", "g\t3"};
  const std::vector<const char*> oii = {"g\t3", "AB\tC", "f\t1", "x\t9", "f\t1", "A\tBC"};
  std::vector<uint32_t> fam_rows;
  testing::internal::CaptureStderr();
  const std::vector<uint32_t> oii_rows = aligned(fam, oii, &fam_rows);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "duplicated fam-indi id found\n");
  EXPECT_EQ(oii_rows, (std::vector<uint32_t>{0, 2, 5}));
  EXPECT_EQ(fam_rows, (std::vector<uint32_t>{4, 1, 0}));  // the first "f 1" row
  std::vector<uint32_t> none;
  EXPECT_TRUE(aligned({}, oii, &none).empty());
}

TEST(Alignment, KeyHash) {
  // h = h * 131 + c over signed bytes, sign bit cleared.
  EXPECT_EQ(vqtl_key_hash(""), 0u);
  EXPECT_EQ(vqtl_key_hash("ab"), 97u * 131 + 98);
  EXPECT_EQ(vqtl_key_hash("\xff"), 0x7fffffffu);  // -1 with the sign bit cleared
}

TEST(TaskRange, SharesOfTheProbes) {
  struct Case {
    int num, id;
    uint32_t probes, start, end;
    const char* suffix;
  };
  const Case cases[] = {
      {-1, -1, 10, 0, 10, ""},     {4, 1, 10, 0, 3, "_4_1"},   {4, 2, 10, 3, 6, "_4_2"},
      {4, 3, 10, 6, 9, "_4_3"},    {4, 4, 10, 9, 10, "_4_4"},  {4, -1, 10, 0, 3, "_4_1"},
      {5, 5, 3, 3, 3, "_5_5"},  // a task beyond the probes has none
  };
  for (const Case& c : cases) {
    vqtl_task t;
    ASSERT_EQ(vqtl_task_range(c.num, c.id, c.probes, &t), 0);
    EXPECT_EQ(t.start, c.start) << c.num << " " << c.id;
    EXPECT_EQ(t.end, c.end) << c.num << " " << c.id;
    EXPECT_EQ(t.count, c.end - c.start);
    EXPECT_STREQ(t.suffix, c.suffix);
  }
  vqtl_task t;
  EXPECT_EQ(vqtl_task_range(-1, 2, 10, &t), -1);
  EXPECT_EQ(vqtl_task_range(3, 4, 10, &t), -1);
}

TEST(MemoryPlan, LongestSliceThatFitsAndTheMerge) {
  const vqtl_run_shape shape = {1000, 900, 800, 100000, 50, 4, 1};
  vqtl_memory_plan big, plan, one_more;
  ASSERT_EQ(vqtl_plan_memory(1ull << 34, &shape, 256, &big), 0);
  EXPECT_EQ(big.load_len, 100000u);
  EXPECT_EQ(big.slot_count, 8u);
  EXPECT_EQ(big.fan_in, 256u);
  for (uint64_t allowance : {20000000ull, 50000000ull, 77777777ull}) {
    ASSERT_EQ(vqtl_plan_memory(allowance, &shape, 256, &plan), 0);
    EXPECT_LT(plan.load_len, 100000u);
    EXPECT_LE(plan.slice_bytes, allowance);
    EXPECT_LE(plan.merge_bytes, allowance);
    // The load length is the largest that fits: exactly the bytes it needs
    // still give it, one byte less gives one variant less.
    ASSERT_EQ(vqtl_plan_memory(plan.slice_bytes, &shape, 256, &one_more), 0);
    EXPECT_EQ(one_more.load_len, plan.load_len);
    ASSERT_EQ(vqtl_plan_memory(plan.slice_bytes - 1, &shape, 256, &one_more), 0);
    EXPECT_EQ(one_more.load_len, plan.load_len - 1);
  }
  // The merge's fan-in shrinks with the allowance before the merge fails.
  const vqtl_run_shape wide = {10, 10, 10, 1000000, 1, 1, 0};
  ASSERT_EQ(vqtl_plan_memory(12000000 + 200000, &wide, 256, &one_more), 0);
  EXPECT_LT(one_more.fan_in, 256u);
  EXPECT_GE(one_more.fan_in, 2u);
  EXPECT_EQ(vqtl_plan_memory(11000000, &wide, 256, &one_more), -1);  // 12 bytes per variant
  EXPECT_EQ(vqtl_plan_memory(100000, &shape, 256, &plan), -1);
  EXPECT_EQ(plan.load_len, 0u);
}

}  // namespace
