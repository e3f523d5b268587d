// Serial dense algebra for code that runs many small matrix operations one
// after another (a fit per SNP, say), where library threads only cost time.
#pragma once

// While alive, OpenMP, the matrix library and OpenBLAS run on one thread; the
// three counts are restored afterwards. (The OpenMP build of OpenBLAS takes
// its thread count from OpenMP's outside a parallel region, so OpenMP's count
// has to be 1 as well.) A parallel region opened in its scope runs on one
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
