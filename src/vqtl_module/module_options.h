// The variance-QTL module's own command line: it reads the untouched argument
// vector again, echoes every option it accepts, decides whether the module
// runs at all, and names the module log.
#pragma once

#include <cstdint>

// Room for every name built from the output name or the log name.
inline constexpr int VQTL_NAME_LEN = 1024;

struct vqtl_args {
  uint8_t vqtl;           // --vqtl
  uint8_t error;          // --help, a parse error or missing inputs: help text, stop
  const char* mtd;        // --vqtl-mtd
  const char* geno;       // --geno (PLINK prefix)
  const char* pheno_bod;  // --pheno-bod (BOD prefix)
  const char* pheno;      // --pheno (a text phenotype file: not read)
  int32_t thread_num;     // --thread-num
  int32_t start_var;      // --start-var (not used)
  int32_t end_var;        // --end-var (not used)
  int32_t start_probe;    // --start-probe (not used)
  int32_t end_probe;      // --end-probe (not used)
  int32_t task_num;       // --task-num
  int32_t task_id;        // --task-id
  uint8_t trans;          // --trans
  int32_t trans_wind;     // --trans-wind, base pairs
  uint8_t cis;            // --cis; cleared by --trans unless --cis is given too
  int32_t cis_wind;       // --cis-wind, base pairs
  float pthresh;          // --pthresh
  float mem_gb;           // --mem, gigabytes; 0: three quarters of physical memory
  const char* out;        // --out
  const char* outformat;  // --outformat (not used)
};

// Fills `a` from argv for `method` ("drm" or "svlm") and returns it. The
// module is asked for when the words "--vqtl" and "--vqtl-mtd <method>"
// occur exactly once each in total (a count of 2); otherwise `vqtl` stays 0
// and nothing is parsed. Parse errors set `error`, report on standard error
// and stop the parse.
vqtl_args* vqtl_parse_args_legacy(int argc, char** argv, const char* method, vqtl_args* a);

// Writes the module log's name into `name` (VQTL_NAME_LEN bytes): "<out>.log",
// "<out>_<n>_<k>.log" with a task number n > 0 (k 1 when no task id above 0
// is given), "varn.log" without --out. When that name is the file of the
// program's open run log, ".vqtl" goes before ".log", so that the two logs
// never share a file. Returns 0, or -1 when the name does not fit.
int get_logfilename(int argc, char** argv, char* name);

// The help text, on standard output.
void vqtl_print_help();

// Checks the values the run relies on: a thread count of at least 1, a memory
// allowance that is a number and not negative, and a BOD set to read (a text
// phenotype file alone is not supported). Reports the first failure on
// standard error and in the module log and returns -1; 0 when all hold.
int vqtl_check_args(const vqtl_args* a);

// Lowers the thread count to the cores the process may use (its CPU
// affinity mask and cgroup CPU quota), with a warning on the screen and in
// the module log: more workers would only take turns on the same cores.
void vqtl_limit_threads(vqtl_args* a);
