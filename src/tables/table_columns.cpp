/*
 * Gives the warnings about odd chromosome codes and fills the gene and strand columns of probe
 * tables. The warned flags live in the column object, so one object has to serve a whole file for
 * its warning to appear once.
 */
#include "tables/table_columns.h"

#include "base/log.h"

namespace EFILE {

void warn_unusual_chromosome(int32_t code, const char* raw_line, bool negative_is_abnormal) {
  if (code == 0) {
    logprintf("WARNING: unrecongized chromosome found. This chromosome is set to 0:\n");
    logprintf("%s\n", raw_line);
  } else if (code > 24 || (negative_is_abnormal && code < 0)) {
    logprintf("WARNING: abmormal chromosome found:\n");
    logprintf("%s\n", raw_line);
  }
}

void ChromosomeColumn::log_missing() const { logprintf("%s", missing_warning); }

void GeneStrandColumns::read(const std::string& gene, const std::string& strand,
                             std::vector<std::string>& genes, std::vector<char>& strands) {
  if ((gene == "NA" || gene == "na") && !warned_gene) {
    logprintf("WARNING: at least one gene id is missing.\n");
    warned_gene = true;
  }
  genes.push_back(gene);
  if (strand == "NA") {
    if (!warned_strand) {
      logprintf("WARNING: At least one gene strand is missing.\n");
      warned_strand = true;
    }
    // Both vectors grow by one on every call, missing or not, which keeps them aligned by row.
    strands.push_back('*');
  } else {
    strands.push_back(strand[0]);
  }
}

}  // namespace EFILE
