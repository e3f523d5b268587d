// Thread counts of OpenMP, the matrix library and OpenBLAS.
#pragma once

// Sets OMP_NUM_THREADS, the OpenMP team size, Eigen's and OpenBLAS's thread
// counts to `n`.
void apply_thread_count(int n);

// Runs Eigen and OpenBLAS single-threaded while alive (for use around an
// OpenMP loop whose bodies call dense algebra), and restores the counts after.
class SingleThreadedAlgebra {
 public:
  SingleThreadedAlgebra();
  ~SingleThreadedAlgebra();
  SingleThreadedAlgebra(const SingleThreadedAlgebra&) = delete;
  SingleThreadedAlgebra& operator=(const SingleThreadedAlgebra&) = delete;

 private:
  int eigen_threads_;
  int blas_threads_;
};
