#include <gtest/gtest.h>

#include <omp.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/threads.h"
#include "stats/eigen_inverse.h"
#include "stats/kernel_fixtures.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

class EigenInverse : public KernelOutputTest {};

Eigen::MatrixXd diag2(double a, double b) {
  Eigen::MatrixXd m = Eigen::MatrixXd::Zero(2, 2);
  m(0, 0) = a;
  m(1, 1) = b;
  return m;
}

}  // namespace

TEST_F(EigenInverse, SmallEigenvalueIsDroppedFlaggedAndDumped) {
  Eigen::MatrixXd m = diag2(4, 1e-9);
  bool singular = false;
  inverse_V(m, singular);
  EXPECT_TRUE(singular);
  EXPECT_LT((m - diag2(0.25, 0)).cwiseAbs().maxCoeff(), 1e-15);
  EXPECT_EQ(read_file(dump_path()), "4\t0\t\n0\t1e-09\t\n");
}

TEST_F(EigenInverse, CutIsStrictAndSignBlind) {
  struct Case {
    Eigen::MatrixXd in, want;
    bool singular;
  } cases[] = {
      {diag2(1e-8, 1), diag2(1e8, 1), false},      // exactly 1e-8 is inverted
      {diag2(9.99e-9, 1), diag2(0, 1), true},       // below it is dropped
      {diag2(-1e-8, 2), diag2(-1e8, 0.5), false},   // magnitude, not sign
      {Eigen::MatrixXd::Zero(3, 3), Eigen::MatrixXd::Zero(3, 3), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in(0, 0));
    remove_tree(dump_path());
    Eigen::MatrixXd m = c.in;
    bool singular = false;
    inverse_V(m, singular);
    EXPECT_EQ(singular, c.singular);
    EXPECT_LT((m - c.want).cwiseAbs().maxCoeff(), 1e-15 * (1 + c.want.cwiseAbs().maxCoeff()));
    EXPECT_EQ(file_exists(dump_path()), c.singular);
  }
  // A flag set by an earlier call is never cleared.
  Eigen::MatrixXd m = diag2(2, 4);
  bool singular = true;
  inverse_V(m, singular);
  EXPECT_TRUE(singular);
}

TEST_F(EigenInverse, NegativeDefiniteAndIndefiniteMatricesAreInverted) {
  Eigen::MatrixXd neg(2, 2), want(2, 2);
  neg << -2, 1, 1, -3;
  want << -0.6, -0.2, -0.2, -0.4;
  bool singular = false;
  inverse_V(neg, singular);
  EXPECT_FALSE(singular);
  EXPECT_LT((neg - want).cwiseAbs().maxCoeff(), 1e-15);

  for (int form = 0; form < 2; ++form) {
    Eigen::MatrixXd m = sym6();
    singular = false;
    if (form == 0) {
      inverse_V(m, singular);
    } else {
      inverse_V2(m, singular);
    }
    EXPECT_FALSE(singular);
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) EXPECT_NEAR(m(i, j), kPinv6[i * 6 + j], 1e-12) << form << i << j;
  }
  EXPECT_FALSE(file_exists(dump_path()));
}

TEST_F(EigenInverse, JacobiFormCutsSingularValuesBelowOneInTenBillion) {
  Eigen::MatrixXd kept = diag2(1e-10, 2), dropped = diag2(9e-11, -2);
  bool singular = false;
  inverse_V2(kept, singular);
  EXPECT_FALSE(singular);
  EXPECT_LT((kept - diag2(1e10, 0.5)).cwiseAbs().maxCoeff(), 1e-5);
  inverse_V2(dropped, singular);
  EXPECT_TRUE(singular);
  EXPECT_LT((dropped - diag2(0, -0.5)).cwiseAbs().maxCoeff(), 1e-15);
  EXPECT_FALSE(file_exists(dump_path()));
}

TEST_F(EigenInverse, DumpsFromParallelCallersNeverInterleave) {
  // Each thread dumps its own singular 40 x 40 matrix (rank one, entries
  // that carry the thread's number) over and over; the file left behind must
  // be one whole dump.
  const int kThreads = 8;
  std::set<std::string> dumps;
  std::vector<Eigen::MatrixXd> mats;
  for (int t = 0; t < kThreads; ++t) {
    Eigen::VectorXd u = Eigen::VectorXd::LinSpaced(40, 1 + t, 2 + t);
    mats.push_back(u * u.transpose());
    std::string text;
    for (int i = 0; i < 40; ++i) {
      for (int j = 0; j < 40; ++j) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g\t", mats[t](i, j));
        text += buf;
      }
      text += "\n";
    }
    dumps.insert(text);
  }
  // Rounds in which all threads dump at the same moment; after each round
  // the file must hold one whole dump.
  SingleThreadedAlgebra single;
  int flagged = 0, whole = 0;
  const int kRounds = 40;
#pragma omp parallel num_threads(kThreads) reduction(+ : flagged)
  for (int round = 0; round < kRounds; ++round) {
    Eigen::MatrixXd m = mats[omp_get_thread_num() % kThreads];
    bool singular = false;
#pragma omp barrier
    inverse_V(m, singular);
    flagged += singular;
#pragma omp barrier
#pragma omp single
    whole += static_cast<int>(dumps.count(read_file(dump_path())));
  }
  EXPECT_EQ(flagged, kThreads * kRounds);
  EXPECT_EQ(whole, kRounds);
}

// Called from serial code, a small matrix is inverted on one thread: the
// same bits at one and at eight threads (on the team, the reduction's
// BLAS products summed in an order that followed the thread count), and
// the thread counts are as they were afterwards.
TEST_F(EigenInverse, SmallMatrixGivesTheSameBitsAtAnyThreadCount) {
  const int saved = omp_get_max_threads();
  std::mt19937 draw(11);
  Eigen::MatrixXd B(40, 12);
  for (int j = 0; j < 12; ++j)
    for (int i = 0; i < 40; ++i) B(i, j) = static_cast<double>(draw()) / 4294967296.0 - 0.5;
  const Eigen::MatrixXd A = B.transpose() * B;
  Eigen::MatrixXd one = A, eight = A;
  bool singular = false;
  apply_thread_count(1);
  inverse_V(one, singular);
  apply_thread_count(8);
  inverse_V(eight, singular);
  EXPECT_EQ(omp_get_max_threads(), 8);
  apply_thread_count(saved);
  EXPECT_FALSE(singular);
  EXPECT_EQ(std::memcmp(one.data(), eight.data(), sizeof(double) * one.size()), 0);
  EXPECT_LT((one * A - Eigen::MatrixXd::Identity(12, 12)).cwiseAbs().maxCoeff(), 1e-9);
}

TEST_F(EigenInverse, UnwritableDumpEndsTheRun) {
  std::string bad = dir_ + "/missing/dir/run";
  outfileName = &bad[0];
  Eigen::MatrixXd m = diag2(1, 0);
  bool singular = false;
  VARN_EXPECT_FATAL(inverse_V(m, singular), "error open file\\.");
}
