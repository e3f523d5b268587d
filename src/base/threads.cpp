#include "base/threads.h"

#include <omp.h>

#include <cstdlib>
#include <string>

#include <Eigen/Core>

extern "C" {
void openblas_set_num_threads(int num_threads);
int openblas_get_num_threads(void);
}

void apply_thread_count(int n) {
  if (n < 1) n = 1;
  setenv("OMP_NUM_THREADS", std::to_string(n).c_str(), 1);
  omp_set_num_threads(n);
  Eigen::setNbThreads(n);
  openblas_set_num_threads(n);
}

SingleThreadedAlgebra::SingleThreadedAlgebra()
    : eigen_threads_(Eigen::nbThreads()), blas_threads_(openblas_get_num_threads()) {
  Eigen::setNbThreads(1);
  openblas_set_num_threads(1);
}

SingleThreadedAlgebra::~SingleThreadedAlgebra() {
  Eigen::setNbThreads(eigen_threads_);
  openblas_set_num_threads(blas_threads_);
}
