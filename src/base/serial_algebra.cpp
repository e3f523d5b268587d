/*
 * Reads all three thread counts in the member initialisers, before the constructor body sets them
 * to 1. Nested objects therefore restore the counts of the enclosing scope.
 */
#include "base/serial_algebra.h"

#include <omp.h>

#include <Eigen/Core>

extern "C" {
void openblas_set_num_threads(int num_threads);
int openblas_get_num_threads(void);
}

SerialAlgebra::SerialAlgebra()
    : omp_threads_(omp_get_max_threads()),
      eigen_threads_(Eigen::nbThreads()),
      blas_threads_(openblas_get_num_threads()) {
  Eigen::setNbThreads(1);
  openblas_set_num_threads(1);
  omp_set_num_threads(1);
}

SerialAlgebra::~SerialAlgebra() {
  Eigen::setNbThreads(eigen_threads_);
  openblas_set_num_threads(blas_threads_);
  omp_set_num_threads(omp_threads_);
}
