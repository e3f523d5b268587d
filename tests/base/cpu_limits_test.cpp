/*
 * Checks how the number of usable cores is derived from the CPU affinity mask and the cgroup CPU
 * quota. cgroup_cpu_quota gets the root directory and the text of the process's group list as
 * arguments, so the tests can build a small hierarchy of files instead of depending on the
 * machine. In both the quota and CpuLimits, 0 means that no limit is known, not that no core may
 * be used.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "base/cpu_limits.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

// A cgroup hierarchy under a temporary root: directories made on the way.
class FakeCgroups : public ::testing::Test {
 protected:
  void SetUp() override { root_ = make_temp_dir("cgroups"); }
  void TearDown() override { remove_tree(root_); }
  void put(const std::string& rel, const std::string& text) {
    // Creates one directory per slash, outermost first: "jobs/step/cpu.max" makes jobs, then
    // jobs/step. The result of mkdir is ignored, so a later put under the same directories simply
    // replaces the file.
    for (std::size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1))
      mkdir((root_ + "/" + rel.substr(0, slash)).c_str(), 0700);
    write_file(root_ + "/" + rel, text);
  }
  std::string root_;
};

TEST_F(FakeCgroups, UnifiedHierarchyTakesTheSmallestQuotaUpToTheRoot) {
  put("cpu.max", "max 100000\n");
  put("jobs/cpu.max", "250000 100000\n");      // 2.5 cores: rounded up to 3
  put("jobs/step/cpu.max", "max 100000\n");
  // The group itself has no quota, yet its parent's limit still binds it, so the walk must not
  // stop at the first "max".
  EXPECT_EQ(cgroup_cpu_quota(root_, "0::/jobs/step\n"), 3);
  put("jobs/step/cpu.max", "100000 100000\n");
  // Now the group's own quota of 1 core is below its parent's 3 and wins.
  EXPECT_EQ(cgroup_cpu_quota(root_, "0::/jobs/step\n"), 1);
  // No quota anywhere on the path.
  put("jobs/cpu.max", "max 100000\n");
  put("jobs/step/cpu.max", "max 100000\n");
  EXPECT_EQ(cgroup_cpu_quota(root_, "0::/jobs/step\n"), 0);
}

TEST_F(FakeCgroups, PathMissingUnderTheRootFallsBackToTheRootsFiles) {
  // Inside a container the group's own path is not mounted; the root is
  // the container's group.
  put("cpu.max", "400000 100000\n");
  EXPECT_EQ(cgroup_cpu_quota(root_, "0::/some/host/path\n"), 4);
}

TEST_F(FakeCgroups, HybridAndVersionOneHierarchies) {
  put("unified/cpu.max", "max 100000\n");
  put("cpu,cpuacct/batch/cpu.cfs_quota_us", "150000\n");
  put("cpu,cpuacct/batch/cpu.cfs_period_us", "50000\n");
  put("cpu,cpuacct/cpu.cfs_quota_us", "-1\n");
  put("cpu,cpuacct/cpu.cfs_period_us", "100000\n");
  const std::string self = "4:memory:/batch\n2:cpu,cpuacct:/batch\n0::/batch\n";
  // The cpu line is found inside the joined list "cpu,cpuacct", which is also the directory name.
  // Its quota is 150000 / 50000 = 3 cores; the -1 at the root and the "max" under unified set no
  // limit.
  EXPECT_EQ(cgroup_cpu_quota(root_, self), 3);
  // A controller list without cpu is not read.
  EXPECT_EQ(cgroup_cpu_quota(root_, "2:cpuacct:/batch\n"), 0);
  // Unreadable or malformed files give no limit.
  put("cpu,cpuacct/batch/cpu.cfs_quota_us", "many\n");
  EXPECT_EQ(cgroup_cpu_quota(root_, self), 0);
}

TEST(CpuLimits, UsableIsTheSmallerKnownLimitAndAtLeastOne) {
  EXPECT_EQ((CpuLimits{15, 0}).usable(), 15);
  EXPECT_EQ((CpuLimits{15, 4}).usable(), 4);
  EXPECT_EQ((CpuLimits{2, 4}).usable(), 2);
  // With neither limit known the answer is still one thread, never zero.
  EXPECT_EQ((CpuLimits{0, 0}).usable(), 1);
  EXPECT_EQ((CpuLimits{0, 6}).usable(), 6);
}

TEST(CpuLimits, ThreadCapWarningNamesTheLimitsThatHold) {
  struct Case {
    CpuLimits limits;
    int asked;
    const char* warning;
  };
  // The warning is empty while the request fits. Otherwise it names just the known limits, so {0,
  // 3} mentions the quota and leaves the affinity mask out.
  const Case cases[] = {
      {{15, 0}, 15, ""},
      {{15, 4}, 4, ""},
      {{2, 0}, 8, "Warning: 8 threads were asked for, but this process may use only 2 core(s) (2 in its CPU "
                  "affinity mask); 2 thread(s) are used.\n"},
      {{15, 4}, 8, "Warning: 8 threads were asked for, but this process may use only 4 core(s) (15 in its CPU "
                   "affinity mask, 4 by its CPU quota); 4 thread(s) are used.\n"},
      {{0, 3}, 5, "Warning: 5 threads were asked for, but this process may use only 3 core(s) (3 by its CPU "
                  "quota); 3 thread(s) are used.\n"},
      {{0, 0}, 2, "Warning: 2 threads were asked for, but this process may use only 1 core(s); 1 thread(s) "
                  "are used.\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.limits.thread_cap_warning(c.asked), c.warning) << c.asked << " on " << c.limits.usable();
}

TEST(CpuLimits, ThisProcessHasAnAffinityMask) {
  const CpuLimits limits = process_cpu_limits();
  // The mask depends on the machine running the test, so only a lower bound can be checked.
  EXPECT_GE(limits.affinity, 1);
  EXPECT_GE(limits.usable(), 1);
}

}  // namespace
