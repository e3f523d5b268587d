#include <gtest/gtest.h>

#include <omp.h>

#include <cstdlib>
#include <string>

#include <Eigen/Core>

#include "base/threads.h"

extern "C" int openblas_get_num_threads(void);

TEST(Threads, ApplyThreadCountSetsEveryLibrary) {
  apply_thread_count(3);
  EXPECT_EQ(std::string(std::getenv("OMP_NUM_THREADS")), "3");
  EXPECT_EQ(omp_get_max_threads(), 3);
  EXPECT_EQ(Eigen::nbThreads(), 3);
  EXPECT_EQ(openblas_get_num_threads(), 3);
  apply_thread_count(1);
}

TEST(Threads, SingleThreadedAlgebraKeepsTheOpenMpTeam) {
  apply_thread_count(4);
  {
    SingleThreadedAlgebra single;
    EXPECT_EQ(Eigen::nbThreads(), 1);
    EXPECT_EQ(openblas_get_num_threads(), 1);
    // The caller's parallel loop must still get its whole team.
    EXPECT_EQ(omp_get_max_threads(), 4);
    int team = 0;
#pragma omp parallel
    {
#pragma omp single
      team = omp_get_num_threads();
    }
    EXPECT_EQ(team, 4);
  }
  EXPECT_EQ(Eigen::nbThreads(), 4);
  EXPECT_EQ(openblas_get_num_threads(), 4);
  EXPECT_EQ(omp_get_max_threads(), 4);
  apply_thread_count(1);
}

// OpenBLAS's OpenMP build follows OpenMP's count outside parallel regions:
// all three counts must be 1 inside, and all come back afterwards.
TEST(SerialAlgebra, OneThreadEverywhereThenTheCountsComeBack) {
  apply_thread_count(3);
  {
    SerialAlgebra serial;
    EXPECT_EQ(omp_get_max_threads(), 1);
    EXPECT_EQ(Eigen::nbThreads(), 1);
    EXPECT_EQ(openblas_get_num_threads(), 1);
  }
  EXPECT_EQ(omp_get_max_threads(), 3);
  EXPECT_EQ(Eigen::nbThreads(), 3);
  EXPECT_EQ(openblas_get_num_threads(), 3);
  apply_thread_count(1);
}

// A factorisation below the order runs on one thread from serial code; at
// the order, or inside a parallel region, the counts are left alone.
TEST(SerialAlgebraBelowOrder, OneThreadOnlyForSmallOrdersFromSerialCode) {
  apply_thread_count(4);
  {
    SerialAlgebraBelowOrder serial(kSerialFactorisationOrder - 1);
    EXPECT_EQ(omp_get_max_threads(), 1);
    EXPECT_EQ(openblas_get_num_threads(), 1);
  }
  EXPECT_EQ(omp_get_max_threads(), 4);
  EXPECT_EQ(openblas_get_num_threads(), 4);
  {
    SerialAlgebraBelowOrder threaded(kSerialFactorisationOrder);
    EXPECT_EQ(omp_get_max_threads(), 4);
    EXPECT_EQ(openblas_get_num_threads(), 4);
  }
  int inside = 0;
#pragma omp parallel num_threads(2)
  {
#pragma omp single
    {
      SerialAlgebraBelowOrder nested(10);
      inside = omp_get_max_threads();
    }
  }
  EXPECT_EQ(inside, 4);
  EXPECT_EQ(omp_get_max_threads(), 4);
  apply_thread_count(1);
}
