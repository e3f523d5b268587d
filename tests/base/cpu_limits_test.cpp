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
  EXPECT_EQ(cgroup_cpu_quota(root_, "0::/jobs/step\n"), 3);
  put("jobs/step/cpu.max", "100000 100000\n");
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
  EXPECT_EQ((CpuLimits{0, 0}).usable(), 1);
  EXPECT_EQ((CpuLimits{0, 6}).usable(), 6);
}

TEST(CpuLimits, ThisProcessHasAnAffinityMask) {
  const CpuLimits limits = process_cpu_limits();
  EXPECT_GE(limits.affinity, 1);
  EXPECT_GE(limits.usable(), 1);
}

}  // namespace
