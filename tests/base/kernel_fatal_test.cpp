#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "base/cdf_search.h"
#include "base/classic_distributions.h"
#include "base/kernel_fatal.h"
#include "base/log.h"
#include "base/matrix_utils.h"
#include "base/output_files.h"
#include "base/parallel_errors.h"
#include "base/vector_utils.h"
#include "support/test_support.h"

namespace {

// Runs `body` on every thread of a team of four and returns the message the
// workers recorded (empty when none failed).
std::string recorded_in_parallel(const std::function<void()>& body) {
  ParallelErrors errors;
#pragma omp parallel num_threads(4)
  {
    try {
      body();
    } catch (const VarnError& e) {
      errors.record(e.what());
    }
  }
  return errors.failed() ? errors.message() : std::string();
}

}  // namespace

TEST(KernelFatal, SerialCallsEndTheRunWithTheirMessage) {
  VARN_EXPECT_FATAL(kernel_fatal("Error: one.\n"), "Error: one\\.");
  VARN_EXPECT_FATAL(kernel_fatalf("Error: %d of %s.\n", 2, "three"), "Error: 2 of three\\.");
  VARN_EXPECT_FATAL(kernel_fatal_screen_only("Internal problem"), "Internal problem");
  EXPECT_EXIT(kernel_fatal_screen_only("to standard error\n", stderr), ::testing::ExitedWithCode(1),
              "to standard error");
}

// fatal() is safe on worker threads too: inside a parallel region it raises
// its formatted message instead of ending the process, and an output whose
// open or write fails there (its messages go through fatal) does the same.
TEST(Fatal, InsideAParallelRegionTheTextIsRaisedForTheCaller) {
  EXPECT_EQ(recorded_in_parallel([] { fatal("Error: %s at %d.\n", "x", 3); }), "Error: x at 3.\n");
  EXPECT_EQ(recorded_in_parallel([] { OutputFile f("/nonexistent-varn-dir/x.txt"); }),
            "ERROR: open error /nonexistent-varn-dir/x.txt\n");
  EXPECT_EQ(recorded_in_parallel([] {
              OutputFile f("/dev/full");
              f.write("abc");
              f.close();
            }),
            "ERROR: in writing file /dev/full .\n");
  VARN_EXPECT_FATAL(fatal("Error: %s at %d.\n", "x", 3), "Error: x at 3\\.");
}

TEST(KernelFatal, InsideAParallelRegionTheTextIsRaisedForTheCaller) {
  EXPECT_EQ(recorded_in_parallel([] { kernel_fatal("Error: one.\n"); }), "Error: one.\n");
  EXPECT_EQ(recorded_in_parallel([] { kernel_fatalf("Error: %d.\n", 7); }), "Error: 7.\n");
  EXPECT_EQ(recorded_in_parallel([] { kernel_fatal_screen_only("Internal problem"); }), "Internal problem");
}

// The base utilities that analyses call from their parallel loops (the
// correlations, the matrix editing, the classic probabilities, the search of
// the distribution library) must not end the process from a worker thread.
TEST(KernelFatal, UtilityFailuresOnWorkerThreadsAreRaisedNotTaken) {
  const struct {
    const char* name;
    std::function<void()> fail;
    std::string message;
  } cases[] = {
      {"cor", [] { cor(std::vector<double>{1, 2, 3}, std::vector<double>{1, 2}); },
       "Error: The lengths of x and y do not match.\n"},
      {"column cor",
       [] {
         Eigen::VectorXd a = Eigen::VectorXd::Ones(3), b = Eigen::VectorXd::Ones(2);
         cor(a, b, false, false);
       },
       "The lenght of vectors not match.\n"},
      {"removeRow",
       [] {
         Eigen::MatrixXd m = Eigen::MatrixXd::Zero(3, 2);
         removeRow(m, 3);
       },
       "ERROR: out of bound. row id 3 is no less than total row numbers 3 \n"},
      {"subMatrix_symm",
       [] {
         Eigen::MatrixXd in = Eigen::MatrixXd::Identity(3, 3), out;
         subMatrix_symm(out, in, {0, 5});
       },
       "ERROR: to extract sub-matrix. the index 5 is out of the matrix dimension (3,3).\n"},
      {"betai", [] { betai(2, 3, 1.5); }, "Bad x in routine betai!.\n"},
      {"search start outside its range",
       [] {
         double x = 20.0;
         SearchSettings s{0.0, 10.0};
         search_monotone(s, &x, [](double v, double* fx) {
           *fx = v;
           return true;
         });
       },
       " SMALL, X, BIG not monotone in INVR\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(recorded_in_parallel(c.fail), c.message) << c.name;
}
