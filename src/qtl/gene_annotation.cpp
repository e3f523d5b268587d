/*
 * Loads gene annotation into a probe table and picks from a data set the genes whose isoforms can
 * be compared. Both kinds of gene check take one path: kept probe rows are grouped by upper-cased
 * gene name, then each group is looked up in the annotation's probe_index and put to a chromosome
 * rule passed in as a callable. The annotation has to be read first, because probe_index is the
 * only link from a gene name to its annotation row. The gene table and the isoform lists grow in
 * step, so entry g of one matches entry g of the other when both start empty.
 */
#include "qtl/gene_annotation.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

#include "base/chromosome_codes.h"
#include "base/log.h"
#include "base/text_utils.h"
#include "tables/text_lines.h"

namespace VQTL {

namespace {

bool is_na(const std::string& s) { return s == "NA" || s == "na"; }

// Tries the chromosome words first and falls back on atoi, which yields 0 rather than an error for
// text without leading digits.
int32_t chromosome_code(const std::string& s) {
  int32_t code;
  if (chromosome_word_code(s, code)) return code;
  return static_cast<int32_t>(std::atoi(s.c_str()));
}

// The kept probes of a data set grouped by upper-cased gene name, genes in
// order of first appearance.
std::vector<std::pair<std::string, std::vector<int>>> group_isoforms(
    const std::vector<int32_t>& keep, const std::vector<std::string>& gene_names) {
  std::vector<std::pair<std::string, std::vector<int>>> groups;
  // Maps a name to its index in `groups`. The map sorts by name, so the vector is what keeps the
  // order of first appearance, and an index stays good when the vector reallocates.
  std::map<std::string, std::size_t> seen;
  for (int32_t row : keep) {
    std::string key = gene_names[row];
    to_upper(key);
    const auto found = seen.find(key);
    if (found == seen.end()) {
      // The map copies the key before the next line moves it away; swapping the two steps would
      // store an emptied name and shift the index by one.
      seen.emplace(key, groups.size());
      groups.push_back({std::move(key), {row}});
    } else {
      groups[found->second].second.push_back(row);
    }
  }
  return groups;
}

// Appends the genes of `groups` that have two or more isoforms, are
// annotated and pass `keep_gene` (called with the annotation row) to the
// gene table and their isoform lists to `isoforms`.
template <typename Keep>
void retain_genes(const QPX::eqtlInfo& anno,
                  std::vector<std::pair<std::string, std::vector<int>>>& groups, Keep keep_gene,
                  EFILE::eInfo* genes, std::vector<std::vector<int>>& isoforms) {
  // Counts retained genes only, so probe_keep has no gaps where groups were skipped.
  int32_t number = 0;
  for (auto& group : groups) {
    if (group.second.size() < 2) continue;
    // Group names and probe_index keys are both upper-cased, so a gene name abc1 finds the
    // identifier Abc1.
    const auto found = anno.probe_index.find(group.first);
    if (found == anno.probe_index.end()) continue;
    const int32_t a = found->second;
    if (!keep_gene(a)) continue;
    genes->probe_id.push_back(anno.probe_id[a]);
    genes->probe_chr.push_back(anno.probe_chr[a]);
    genes->probe_bp.push_back(anno.probe_bp[a]);
    // The annotation table keeps a gene's end in probe_gd; the gene table has its own field for
    // it.
    genes->probe_end.push_back(anno.probe_gd[a]);
    genes->probe_gene.push_back(anno.probe_gene[a]);
    genes->probe_strand.push_back(anno.probe_strand[a]);
    genes->probe_keep.push_back(number++);
    // Moves the row list out, so `groups` can't be used for isoforms after this call.
    isoforms.push_back(std::move(group.second));
  }
}

}  // namespace

void read_annofile(QPX::eqtlInfo* anno, const char* path) {
  FILE* file = EFILE::open_or_terminate(path, "r");
  logprintf("Reading annotation information from %s ...\n", path);
  anno->probe_chr.clear();
  anno->probe_id.clear();
  anno->probe_gd.clear();
  anno->probe_bp.clear();
  anno->probe_gene.clear();
  anno->probe_strand.clear();
  anno->probe_keep.clear();
  anno->probe_index.clear();
  anno->probe_var.clear();
  anno->_probeNum = anno->_snpNum = anno->_valueNum = 0;
  anno->_sampleSize = 0;

  EFILE::LineReader lines(file, Tbuf, MAX_LINE_BUF, path);
  std::vector<std::string> f;
  bool chr_warned = false, gene_warned = false, strand_warned = false;
  // The zero-based row of the current line. It advances only once a line's fields are all stored,
  // which keeps probe_index values equal to positions in the probe vectors.
  uint32_t n = 0;
  while (lines.next()) {
    split_str(lines.line(), f, 0);
    if (lines.line()[0] == '\0') {
      std::fclose(file);
      fatal("ERROR: Line %u is blank.\n", n);
    }
    // Guards the fixed accesses up to f[5] below.
    if (f.size() < 6) {
      std::fclose(file);
      fatal("ERROR: Line %u has less than %d items.\n", n, 6);
    }
    // Upper-casing comes before the insertion, so identifiers differing only in case count as
    // duplicates, and the stored probe_id is upper-cased too.
    to_upper(f[3]);
    if (!anno->probe_index.emplace(f[3], static_cast<int32_t>(n)).second) {
      std::fclose(file);
      fatal("ERROR: Duplicate probe : %s.\n", f[3].c_str());
    }
    anno->probe_chr.push_back(chromosome_code(f[0]));
    if (is_na(f[0]) && !chr_warned) {
      logprintf("WARNING: At least one probe chr is missing.\n");
      chr_warned = true;
    }
    // Checked ahead of the integer parsing so that a missing position gets its own message with
    // the whole line printed.
    if (is_na(f[1]) || is_na(f[2])) {
      logprintf("ERROR: NA start / end position found:\n");
      std::fclose(file);
      fatal("%s\n", lines.line());
    }
    // A start or end that is not a whole number (or does not fit 32 bits)
    // ends the run naming the file, line and token.
    const int32_t start = EFILE::integer_field(f[1], 2, lines);
    const int32_t end = EFILE::integer_field(f[2], 3, lines);
    anno->probe_bp.push_back(start);
    anno->probe_id.push_back(f[3]);
    anno->probe_gd.push_back(end);
    if (is_na(f[5]) && !gene_warned) {
      logprintf("WARNING: at least one gene id is missing.\n");
      gene_warned = true;
    }
    anno->probe_gene.push_back(f[5]);
    if (f[4] == "NA") {
      anno->probe_strand.push_back('*');
      if (!strand_warned) {
        logprintf("WARNING: At least one gene strand is missing.\n");
        strand_warned = true;
      }
    } else {
      anno->probe_strand.push_back(f[4][0]);
    }
    anno->probe_keep.push_back(static_cast<int32_t>(n));
    ++n;
  }
  std::fclose(file);
  anno->_probeNum = n;
  logprintf("%lu probes to be included from  %s .\n", static_cast<unsigned long>(n), path);
}

void gene_check(EFILE::eInfo* genes, std::vector<std::vector<int>>& isoforms,
                const char* annofile, BFILE::bInfo* geno, EFILE::eInfo* data, bool cis,
                bool trans) {
  QPX::eqtlInfo anno;
  if (annofile)
    read_annofile(&anno, annofile);
  else
    logprintf("a annotation file is needed.\n");
  // Without a path `anno` stays empty, every lookup in probe_index fails, and the check runs
  // through with nothing retained.
  gene_check(genes, isoforms, anno, geno, data, cis, trans);
}

void gene_check(EFILE::eInfo* genes, std::vector<std::vector<int>>& isoforms,
                const QPX::eqtlInfo& anno, BFILE::bInfo* geno, EFILE::eInfo* data, bool cis,
                bool trans) {
  // Collected once from the kept SNPs, so the cis rule costs one set lookup per gene.
  std::set<int32_t> snp_chromosomes;
  for (int32_t row : geno->snp_keep) snp_chromosomes.insert(geno->snp_chr[row]);
  auto groups = group_isoforms(data->probe_keep, data->probe_gene);
  retain_genes(
      anno, groups,
      [&](int32_t a) {
        // Exactly one of the two flags has to be set. With both or neither, each gene that reaches
        // this rule is dropped and a note is printed for it.
        if (cis && !trans) return snp_chromosomes.count(anno.probe_chr[a]) > 0;
        if (trans && !cis) return true;
        std::fprintf(stderr, "cis or trans must choosed and choose one\n");
        return false;
      },
      genes, isoforms);
  logprintf("%ld genes are retained after gene check with annaotation information, genotype "
            "information, and gene expression information.\n",
            static_cast<long>(isoforms.size()));
}

void gene_check(EFILE::eInfo* genes, std::vector<std::vector<int>>& isoforms,
                const char* annofile, QPX::eqtlInfo* besd) {
  QPX::eqtlInfo anno;
  if (annofile) read_annofile(&anno, annofile);
  // Pools the chromosomes of all included probes. A gene therefore passes if its annotated
  // chromosome matches any included probe, not necessarily one of its own isoforms.
  std::set<int32_t> probe_chromosomes;
  for (int32_t row : besd->probe_keep) probe_chromosomes.insert(besd->probe_chr[row]);
  auto groups = group_isoforms(besd->probe_keep, besd->probe_gene);
  retain_genes(
      anno, groups, [&](int32_t a) { return probe_chromosomes.count(anno.probe_chr[a]) > 0; },
      genes, isoforms);
  logprintf("%ld genes are retained after gene check with annaotation information and eQTL "
            "summary statistics.\n",
            static_cast<long>(isoforms.size()));
}

void convert_chrom_num_to_string(int chr, char* buf) {
  // The codes of the tables, with 25 for the mitochondrion; no other.
  std::string text;
  // Code 25 is handled apart from the range that ends at CHR_Y, and anything else, such as 0 or
  // -9, falls through to NA.
  if (chr >= 1 && chr <= CHR_Y) {
    text = chromosome_text(chr);
  } else if (chr == 25) {
    text = "Mt";
  } else {
    std::fprintf(stderr, "Chromsome %d not recgnized, will convert it to NA", chr);
    text = "NA";
  }
  // The limit of 4 leaves three characters and the terminator, enough for "22", "Mt" or "NA".
  std::snprintf(buf, 4, "%s", text.c_str());
}

}  // namespace VQTL
