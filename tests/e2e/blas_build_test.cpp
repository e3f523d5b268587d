// The BLAS the built binary runs on: the OpenMP build of OpenBLAS, whatever
// build the system's alternatives select, with a warning (on the screen and in
// the log) when another build is forced in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

const char kWarning[] = "is not its OpenMP build";

RunResult run_small_analysis(const std::string& dir, const std::vector<std::string>& env = {}) {
  return run_varn({"--befile", test_data("omics/annot"), "--make-bod", "--out", "copy",
                   "--thread-num", "2"},
                  dir, env);
}

TEST(BlasBuild, BinaryRunsOnTheOpenMpBuild) {
  const std::string dir = make_temp_dir("blas");
  RunResult r = run_small_analysis(dir);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find(kWarning), std::string::npos) << r.out;
  remove_tree(dir);
}

// Another build preloaded in its place is reported once, and the run goes on.
TEST(BlasBuild, AnotherBuildForcedInIsReported) {
  std::string other;
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/openblas-pthread/libopenblas.so.0",
                           "/usr/lib/x86_64-linux-gnu/openblas-serial/libopenblas.so.0",
                           "/usr/lib/aarch64-linux-gnu/openblas-pthread/libopenblas.so.0"})
    if (file_exists(path)) other = path;
  if (other.empty()) GTEST_SKIP() << "no pthread or serial build of OpenBLAS installed";
  std::vector<std::string> env = {"LD_PRELOAD=" + other};
#if defined(__SANITIZE_ADDRESS__)
  // A sanitized binary refuses to start when a preloaded library comes
  // ahead of its runtime in the link order; OpenBLAS replaces none of the
  // functions the runtime intercepts, so the check is turned off for this run.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                "verify_asan_link_order=0");
#endif
  const std::string dir = make_temp_dir("blas");
  RunResult r = run_small_analysis(dir, env);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::size_t at = r.out.find(kWarning);
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(kWarning, at + 1), std::string::npos);
  remove_tree(dir);
}

}  // namespace
