// --gc: genomic control of one EWAS summary. The inflation factor lambda is
// the median of the probes' z^2 = (b/se)^2 over 0.455 (the median of a
// 1-df chi-square); every effect is divided by sqrt(lambda), its standard
// error kept, and its p-value recomputed. The table goes to the --out path
// itself:
//   Chr Probe bp Gene Orientation b se p
// with "NA" for missing values (b, se and p of a probe without a positive
// standard error).
#include <cmath>
#include <string>
#include <vector>

#include "base/chromosome_codes.h"
#include "base/log.h"
#include "base/output_files.h"
#include "base/pvalues.h"
#include "base/vector_utils.h"
#include "summary/drivers.h"
#include "summary/gwas_data.h"
#include "summary/number_text.h"

namespace QPX {

namespace {

constexpr OutputErrors kGcErrors{"ERROR: open result %s file error.\n",
                                 "ERROR: in writing file %s .\n"};

}  // namespace

void gc_ewas(const char* out, const char* ewas_summary) {
  if (!ewas_summary)
    fatal("ERROR: please input the EWAS summary data by the option --ewas-summary.\n");
  gwasData data;
  read_ewas_data(&data, ewas_summary);

  std::vector<double> z2;
  z2.reserve(data.snp_count);
  for (uint64_t i = 0; i < data.snp_count; ++i)
    if (data.snp_se[i] > 0) {
      const double z = data.snp_beta[i] / data.snp_se[i];
      z2.push_back(z * z);
    }
  if (z2.empty())
    fatal("ERROR: no probe of %s has a positive standard error to estimate the genomic "
          "inflation factor.\n",
          ewas_summary);
  const double lambda = median(z2) / 0.455;
  logprintf("The genomic inflation factor is %7.2f.\n", lambda);
  if (!(lambda > 0) || !std::isfinite(lambda))
    fatal("ERROR: the genomic inflation factor is %g; the effects can not be rescaled by it.\n",
          lambda);
  const double root = std::sqrt(lambda);

  TableWriter table(out, "Chr\tProbe\tbp\tGene\tOrientation\tb\tse\tp\n", kGcErrors);
  std::string line;
  for (uint64_t i = 0; i < data.snp_count; ++i) {
    double b = data.snp_beta[i], se = data.snp_se[i], p = -9;
    if (se > 0) {
      b /= root;
      const double z = b / se;
      p = pchisq(z * z, 1);
    } else {
      se = -9;
    }
    line.clear();
    line += chromosome_text(static_cast<int32_t>(data.snp_freq[i]));
    line += '\t';
    line += data.snp_id[i];
    line += '\t';
    append_int_or_na(line, data.probe_bp[i]);
    line += '\t';
    line += data.snp_a1[i];
    line += '\t';
    line += data.snp_a2[i];
    line += '\t';
    if (se == -9) {
      line += "NA\tNA\tNA";
    } else {
      append_general_or_na(line, b);
      line += '\t';
      append_general(line, se);
      line += '\t';
      append_scientific(line, p);
    }
    line += '\n';
    table.write_line(line);
  }
  table.commit();
  logprintf("GC adjusted results have been saved in file %s.\n", out);
}

}  // namespace QPX
