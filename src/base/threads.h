// Thread counts of OpenMP, the matrix library and OpenBLAS.
#pragma once

#include <memory>

// Sets OMP_NUM_THREADS, the OpenMP team size, Eigen's and OpenBLAS's thread
// counts to `n`.
void apply_thread_count(int n);

// Whether the OpenBLAS loaded at run time is its OpenMP build (the one the
// program is linked against, whose threads follow the OpenMP team).
bool blas_is_openmp_build();

// Logs one warning, the first time it is called, when the loaded OpenBLAS is
// not its OpenMP build (say a pthread build put in its place by the dynamic
// loader): the run goes on, with BLAS threads that do not follow the
// thread count.
void warn_unless_openmp_blas();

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

// A SerialAlgebra for a dense factorisation of order `n` (a symmetric
// eigen-decomposition, a Cholesky or LU inverse, or a similar reduction)
// while alive, when n is below kSerialFactorisationOrder and the caller is
// not inside an active parallel region. LAPACK and the matrix library's BLAS
// calls made from serial code split such a reduction over the whole OpenMP
// team as a long run of small parallel regions: with rounding that follows
// the thread count, and, on a busy machine, far slower than one thread (at
// order 1,200 and 8 threads on a 15-core machine at load 25-40: Cholesky
// inverse 4.6 s against 0.06 s, symmetric eigen-decomposition 87 s against
// 0.3 s). Even with no time lost to the load, 8 threads were no faster than
// one below order 3,000 there. Inside a parallel region BLAS already runs on
// the calling thread alone, and the thread counts are left as they are.
constexpr long kSerialFactorisationOrder = 4000;

class SerialAlgebraBelowOrder {
 public:
  explicit SerialAlgebraBelowOrder(long n);

 private:
  std::unique_ptr<SerialAlgebra> serial_;
};
