/*
 * Thread counts are changed in two ways: apply_thread_count sets them until something else changes
 * them, while the scope classes save the current counts on construction, lower them and write the
 * saved ones back on destruction. The counts belong to the libraries, not to the objects, so
 * nested scopes must end in the reverse order of their start, as local objects do.
 */
#include "base/threads.h"

#include <omp.h>

#include <cstdlib>
#include <string>

#include <Eigen/Core>

#include "base/log.h"

extern "C" {
void openblas_set_num_threads(int num_threads);
int openblas_get_num_threads(void);
int openblas_get_parallel(void);
char* openblas_get_config(void);
}

bool blas_is_openmp_build() {
  constexpr int kOpenMpBuild = 2;  // 0 sequential, 1 pthreads, 2 OpenMP
  return openblas_get_parallel() == kOpenMpBuild;
}

void warn_unless_openmp_blas() {
  static bool checked = false;
  if (checked) return;
  checked = true;
  if (blas_is_openmp_build()) return;
  logprintf("Warning: the OpenBLAS loaded at run time is not its OpenMP build (%s); its threads do "
            "not follow --thread-num and parallel parts of the run may be slow.\n",
            openblas_get_config());
}

void apply_thread_count(int n) {
  if (n < 1) n = 1;
  // A running OpenMP runtime has already read this variable, so the call after it does the work
  // here; the variable reaches child processes.
  setenv("OMP_NUM_THREADS", std::to_string(n).c_str(), 1);
  omp_set_num_threads(n);
  Eigen::setNbThreads(n);
  openblas_set_num_threads(n);
}

// The OpenMP build of OpenBLAS sets the OpenMP team size too when its own
// thread count changes; the team size of the caller's loops is restored so
// that they still run on every thread.
namespace {
void set_blas_threads_keeping_team(int n) {
  const int team = omp_get_max_threads();
  openblas_set_num_threads(n);
  omp_set_num_threads(team);
}
}  // namespace

SingleThreadedAlgebra::SingleThreadedAlgebra()
    : eigen_threads_(Eigen::nbThreads()), blas_threads_(openblas_get_num_threads()) {
  Eigen::setNbThreads(1);
  set_blas_threads_keeping_team(1);
}

SingleThreadedAlgebra::~SingleThreadedAlgebra() {
  Eigen::setNbThreads(eigen_threads_);
  set_blas_threads_keeping_team(blas_threads_);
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
  // OpenBLAS comes before OpenMP because its OpenMP build also changes the team size; the saved
  // team size must be written last to stand.
  openblas_set_num_threads(blas_threads_);
  omp_set_num_threads(omp_threads_);
}

SerialAlgebraBelowOrder::SerialAlgebraBelowOrder(long n) {
  // Order 3999 in serial code creates the scope, 4000 leaves the pointer null and nothing is
  // changed or restored.
  if (n < kSerialFactorisationOrder && !omp_in_parallel()) serial_ = std::make_unique<SerialAlgebra>();
}
