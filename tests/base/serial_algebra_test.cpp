#include <gtest/gtest.h>
#include <omp.h>

#include <Eigen/Core>

#include "base/serial_algebra.h"
#include "base/threads.h"

extern "C" int openblas_get_num_threads(void);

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
