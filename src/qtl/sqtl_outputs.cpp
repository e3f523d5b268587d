/*
 * Formats and stores what the sQTL scans produce. Worker threads build table lines with
 * append_isoform_line and hand them over per gene to GeneOrderedLines, which writes them in gene
 * order under its lock. The stored pairs wait in one GenePairs per gene until save_gene_results,
 * after the scan, turns them into sparse pairs and commits them together with the table. A null
 * table is accepted along the whole path and means that no isoform effects are written.
 */
#include "qtl/sqtl_outputs.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>

#include "base/log.h"
#include "base/pvalues.h"
#include "qtl/gene_annotation.h"

namespace VQTL {

// Names only the 13 leading columns. Each isoform adds four more without a heading (identifier,
// slope, standard error, p), so a gene with 3 isoforms has 25 fields per line.
const char* const kIsoformTableHeader =
    "#SNP\tChr\tBP\tA1\tA2\tFreq\tProbe\tProbe_chr\tgene\tOritation\tb\tse\tp\n";
const char* const kSummaryIsoformTableHeader =
    "#SNP\tchr_snp\tBP_snp\tA1\tA2\tFreq\tProbe\tProbe_chr\tgene\torientation\tbeta\tse\tp_val\n";
const char* const kIsoformTableSuffix = "_isoform_eQTL_effect.txt";

std::unique_ptr<TableWriter> open_isoform_table(const std::string& prefix, const char* header,
                                                bool wanted) {
  if (!wanted) return nullptr;
  return std::make_unique<TableWriter>(
      prefix + kIsoformTableSuffix, header,
      OutputErrors{"Error: can not open the file %s to write.\n", "ERROR: in writing file %s .\n"});
}

void append_format(std::string& out, const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  // vsnprintf returns the full length without the terminator, so a text of up to 511 characters is
  // complete in buf; a longer one is formatted again at its exact size.
  if (static_cast<std::size_t>(n) < sizeof buf) {
    out.append(buf, static_cast<std::size_t>(n));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  // The first vsnprintf used up the argument list, so it has to be started again.
  va_start(ap, fmt);
  std::vsnprintf(&big[0], big.size(), fmt, ap);
  va_end(ap);
  big.resize(static_cast<std::size_t>(n));
  out += big;
}

SparsePairs sparse_pairs(const std::vector<GenePairs>& genes) {
  SparsePairs pairs;
  // A gene without pairs is passed on too, so probe k of the result stays gene k of the input.
  for (const GenePairs& g : genes)
    pairs.add_probe(g.rows.data(), g.beta.data(), g.se.data(), g.rows.size());
  return pairs;
}

void refuse_empty_result(const std::vector<GenePairs>& genes) {
  for (const GenePairs& g : genes)
    if (!g.rows.empty()) return;
  fatal("Error: the sQTL analysis has no result: no gene has a SNP that could be tested (the "
        "notes above say why genes were skipped).\n");
}

void save_gene_results(QtlBesdOutput& output, const std::vector<GenePairs>& genes,
                       TableWriter* table) {
  // Checked before anything is written to the BESD set, so an empty run ends without one.
  refuse_empty_result(genes);
  output.write_sparse(sparse_pairs(genes));
  if (table)
    output.commit({&table->file()});
  else
    output.commit();
  if (table) logprintf("The isoform effects were saved in file %s.\n", table->path().c_str());
}

GeneOrderedLines::GeneOrderedLines(TableWriter* table, std::size_t genes)
    : table_(table), waiting_(genes) {}

void GeneOrderedLines::deliver(std::size_t g, std::string lines) {
  if (!table_) return;
  std::lock_guard<std::mutex> guard(lock_);
  waiting_[g] = std::make_unique<std::string>(std::move(lines));
  // A null slot means not delivered yet, an empty string delivered without lines. If genes arrive
  // as 2, 0, 1, gene 2 waits, 0 is written at once, and 1 releases both itself and 2. A gene that
  // never delivers would hold back every later one.
  while (next_ < waiting_.size() && waiting_[next_]) {
    if (!waiting_[next_]->empty()) table_->file().write(*waiting_[next_]);
    waiting_[next_].reset();
    ++next_;
  }
}

namespace {

// The fields of a table line, formatted as printf's %le, %d, %u and %lu
// would (std::to_chars: the same text, without parsing a format).
void add_sci(std::string& out, double v) {
  // The longest value, such as -1.797693e+308, takes 14 characters, so the conversion cannot run
  // out of room. to_chars adds no terminator, hence the append by range.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 6);
  out.append(buf, r.ptr);
}
template <typename Int>
void add_int(std::string& out, Int v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

// isoform_ids, b and b_se must be in the same isoform order, with at least as many values as
// identifiers.
void append_isoform_line(std::string& out, bool summary_form, const IsoformLineSnp& snp,
                         const IsoformLineGene& gene, double beta, double se, double p,
                         const std::vector<const std::string*>& isoform_ids,
                         const Eigen::VectorXd& b, const Eigen::VectorXd& b_se) {
  // Room for three characters and the terminator.
  char snp_chr[4], gene_chr[4];
  out += *snp.id;
  out += '\t';
  if (summary_form) {
    add_int(out, snp.chr);
    out += '\t';
    // Sign-extended before it becomes unsigned: a position of -1 prints as 18446744073709551615
    // where unsigned long has 64 bits, but as 4294967295 in the other form.
    add_int(out, static_cast<unsigned long>(static_cast<int64_t>(snp.bp)));
  } else {
    convert_chrom_num_to_string(snp.chr, snp_chr);
    out += snp_chr;
    out += '\t';
    add_int(out, static_cast<unsigned>(snp.bp));
  }
  out += '\t';
  out += *snp.a1;
  out += '\t';
  out += *snp.a2;
  out += '\t';
  add_sci(out, snp.freq);
  out += '\t';
  out += *gene.id;
  out += '\t';
  if (summary_form) {
    add_int(out, gene.chr);
  } else {
    convert_chrom_num_to_string(gene.chr, gene_chr);
    out += gene_chr;
  }
  out += '\t';
  out += *gene.name;
  out += '\t';
  out += gene.strand;
  for (double v : {beta, se, p}) {
    out += '\t';
    add_sci(out, v);
  }
  for (std::size_t k = 0; k < isoform_ids.size(); ++k) {
    const Eigen::Index i = static_cast<Eigen::Index>(k);
    // The squared ratio is a chi-squared value with one degree of freedom: b = 0.3 and se = 0.1
    // give 9 and p of about 0.0027. test_block passes on only standard errors above zero.
    const double z = b[i] / b_se[i];
    out += '\t';
    out += *isoform_ids[k];
    for (double v : {b[i], b_se[i], pchisq(z * z, 1.0)}) {
      out += '\t';
      add_sci(out, v);
    }
  }
  out += '\n';
}

std::string safe_name_component(std::string name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '/' || name[i] == '\\') name[i] = '_';
    // A single dot stays, so "a.b" is unchanged while "a..b" becomes "a__b" and "../x" becomes
    // "___x".
    if (name[i] == '.' && i + 1 < name.size() && name[i + 1] == '.') {
      std::size_t j = i;
      while (j < name.size() && name[j] == '.') name[j++] = '_';
      // The loop's own increment then lands on the first character after the run.
      i = j - 1;
    }
  }
  if (name.empty()) name = "_";
  return name;
}

}  // namespace VQTL
