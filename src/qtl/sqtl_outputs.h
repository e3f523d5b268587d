// Outputs of the sQTL analyses besides the BESD set of genes: the isoform
// effect table (its lines in gene order whatever the thread count), the
// texts of its lines, and safe names for the --loud files.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "base/output_files.h"
#include "qtl/qtl_besd_output.h"

namespace VQTL {

// Headers of the isoform effect table: individual-level and summary data.
extern const char* const kIsoformTableHeader;
extern const char* const kSummaryIsoformTableHeader;
// "_isoform_eQTL_effect.txt"
extern const char* const kIsoformTableSuffix;
// The isoform effect table prefix + kIsoformTableSuffix with `header`, or
// none (null) when it is not `wanted`.
std::unique_ptr<TableWriter> open_isoform_table(const std::string& prefix, const char* header,
                                                bool wanted);

// The stored pairs of one gene (rows ascending), filled by the thread that
// tests it, and the pairs of all genes in gene order for the BESD writer.
struct GenePairs {
  std::vector<uint32_t> rows;
  std::vector<float> beta, se;
  void add(uint32_t row, double b, double s) {
    rows.push_back(row);
    beta.push_back(static_cast<float>(b));
    se.push_back(static_cast<float>(s));
  }
};
SparsePairs sparse_pairs(const std::vector<GenePairs>& genes);
// Ends the run when no gene stored a value: every gene was skipped (the
// notes say why) or none of its SNPs could be tested. Such a run would
// write a BESD set of genes without a value.
void refuse_empty_result(const std::vector<GenePairs>& genes);
// After the scan: refuses a run without a value, writes the genes' pairs to
// the BESD set and commits it together with the isoform effect table (when
// there is one), then names the table.
void save_gene_results(QtlBesdOutput& output, const std::vector<GenePairs>& genes,
                       TableWriter* table);

// A text table whose lines come per gene from worker threads and are
// written in gene order: a gene's lines wait until every earlier gene has
// delivered its own. Without a table (a null writer) lines are dropped.
class GeneOrderedLines {
 public:
  GeneOrderedLines(TableWriter* table, std::size_t genes);
  // Gene g's lines (possibly none); every gene delivers exactly once.
  void deliver(std::size_t g, std::string lines);

 private:
  TableWriter* table_;
  std::mutex lock_;
  std::vector<std::unique_ptr<std::string>> waiting_;
  std::size_t next_ = 0;
};

// The columns of the gene and the SNP that open a line of the isoform
// effect table, and the group of columns of one isoform.
struct IsoformLineSnp {
  const std::string* id;
  int32_t chr;
  int32_t bp;
  const std::string *a1, *a2;
  double freq;
};
struct IsoformLineGene {
  const std::string* id;
  int32_t chr;
  const std::string* name;
  char strand;
};
// Individual-level form: chromosomes as text (convert_chrom_num_to_string).
// Summary form: chromosomes as codes, the position as an unsigned 64-bit.
void append_isoform_line(std::string& out, bool summary_form, const IsoformLineSnp& snp,
                         const IsoformLineGene& gene, double beta, double se, double p,
                         const std::vector<const std::string*>& isoform_ids,
                         const Eigen::VectorXd& b, const Eigen::VectorXd& b_se);

// printf into the end of `out`.
void append_format(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// `name` as one component of a file name: every path separator becomes
// '_', and so does each dot of a run of two or more (no "..").
std::string safe_name_component(std::string name);

}  // namespace VQTL
