// Thread counts of OpenMP, the matrix library and OpenBLAS.
#pragma once

// Sets OMP_NUM_THREADS, the OpenMP team size, Eigen's and OpenBLAS's thread
// counts to `n`.
void apply_thread_count(int n);

// Runs Eigen and OpenBLAS single-threaded while alive (for use around an
// OpenMP loop whose bodies call dense algebra), and restores the counts after.
// The OpenMP team keeps its size. Outside a parallel region the OpenMP build
// of OpenBLAS follows OpenMP's count, so serial BLAS calls in its scope still
// use the whole team: use SerialAlgebra for serial loops of small fits.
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

// While alive, OpenMP, the matrix library and OpenBLAS all run on one thread,
// for code that runs many small matrix operations one after another (a fit
// per SNP, say), where library threads only cost time; the three counts are
// restored afterwards. A parallel region opened in its scope runs on one
// thread: use SingleThreadedAlgebra around parallel loops instead.
class SerialAlgebra {
 public:
  SerialAlgebra();
  ~SerialAlgebra();
  SerialAlgebra(const SerialAlgebra&) = delete;
  SerialAlgebra& operator=(const SerialAlgebra&) = delete;

 private:
  int omp_threads_;
  int eigen_threads_;
  int blas_threads_;
};
