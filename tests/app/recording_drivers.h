// A driver table whose entries record each call (driver name, a copy of every
// argument, and OMP_NUM_THREADS as the driver saw it) instead of running an
// analysis.
#pragma once

#include <any>
#include <cstdlib>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "app/dispatch.h"

namespace recording {

// To read args, cast to the exact tuple type, args_of_t of the driver's field type; any other type
// makes std::any_cast fail. Reference arguments are stored as values, but a pointer is stored as a
// pointer, so what it points to must still exist when a test looks at it.
struct Call {
  std::string driver;
  std::any args;            // std::tuple of the decayed argument types
  std::string omp_threads;  // OMP_NUM_THREADS during the call
};

// One list serves the whole test program and grows with each call; nothing here empties it.
inline std::vector<Call>& calls() {
  static std::vector<Call> c;
  return c;
}

// The status the recorded module entries return.
inline int& module_status() {
  static int status = 0;
  return status;
}

// Only plain function pointers match the specialization, so another kind of field fails to
// compile.
template <typename F>
struct ArgsOf;
template <typename R, typename... A>
struct ArgsOf<R (*)(A...)> {
  using type = std::tuple<std::decay_t<A>...>;
};
template <typename F>
using args_of_t = typename ArgsOf<F>::type;

// Id keeps drivers with the same signature apart; without it they would share one class and thus
// one name.
template <typename F, int Id>
struct Recorder;
template <typename R, typename... A, int Id>
struct Recorder<R (*)(A...), Id> {
  inline static const char* name = nullptr;
  static R record(A... a) {
    const char* env = std::getenv("OMP_NUM_THREADS");
    // An unset variable is recorded as an empty string, the same as one set to nothing.
    calls().push_back({name, std::tuple<std::decay_t<A>...>(a...), env ? env : ""});
    if constexpr (!std::is_void_v<R>) return module_status();
  }
};

// Sets the name before installing the function, since record() builds a string from it. The line
// number serves as Id, so each use needs a line of its own.
#define VARN_RECORD(table, field)                                    \
  do {                                                               \
    using R_ = Recorder<decltype(AnalysisDrivers::field), __LINE__>; \
    R_::name = #field;                                               \
    (table).field = &R_::record;                                     \
  } while (0)

inline AnalysisDrivers recording_drivers() {
  AnalysisDrivers t;
  VARN_RECORD(t, module_vqtl_svlm);
  VARN_RECORD(t, module_vqtl_drm);
  VARN_RECORD(t, merge_beed);
  VARN_RECORD(t, make_beed);
  VARN_RECORD(t, make_bld);
  VARN_RECORD(t, make_efile);
  VARN_RECORD(t, make_erm);
  VARN_RECORD(t, zur);
  VARN_RECORD(t, moment_exact);
  VARN_RECORD(t, moment);
  VARN_RECORD(t, moment_gwas);
  VARN_RECORD(t, mlma);
  VARN_RECORD(t, pca);
  VARN_RECORD(t, diff);
  VARN_RECORD(t, update_epifile);
  VARN_RECORD(t, getRefactor);
  VARN_RECORD(t, assoc);
  VARN_RECORD(t, linear);
  VARN_RECORD(t, logistic);
  VARN_RECORD(t, EWAS_simu2);
  VARN_RECORD(t, EWAS_simu);
  VARN_RECORD(t, reverse_causal_simu);
  VARN_RECORD(t, fit_reml);
  VARN_RECORD(t, extract_inden_probes);
  VARN_RECORD(t, getPrbVarianceMean);
  VARN_RECORD(t, blup_probe);
  VARN_RECORD(t, scoreIndividuals);
  VARN_RECORD(t, V_QTL);
  VARN_RECORD(t, eQTL_MLM);
  VARN_RECORD(t, eQTL);
  VARN_RECORD(t, ssQTL);
  VARN_RECORD(t, permu_sqtl);
  VARN_RECORD(t, sQTL);
  VARN_RECORD(t, query_besd);
  VARN_RECORD(t, meta);
  VARN_RECORD(t, meta_gwas);
  VARN_RECORD(t, make_besd);
  VARN_RECORD(t, gc_ewas);
  return t;
}

#undef VARN_RECORD

}  // namespace recording
