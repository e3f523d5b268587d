#include "summary/esi_epi_files.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/text_utils.h"
#include "tables/table_columns.h"
#include "tables/text_lines.h"
#include "tables/text_pieces.h"

namespace QPX {

namespace {

bool is_na(const std::string& token) { return token == "NA" || token == "na"; }

// One line of a table being read: its number (from 0), the raw text and the
// file, for the messages.
struct TableLine {
  const char* path;
  unsigned number;
  const char* raw;
};

[[noreturn]] void not_a_number(const TableLine& line, int column, const std::string& token) {
  fatal("ERROR: \"%s\" in column %d of line %u of %s is not a number.\n", token.c_str(), column,
        line.number, line.path);
}

// The messages about the first two columns of a table.
struct IdColumnMessages {
  const char* duplicate;  // takes the identifier
  const char* na_id;
  const char* chr_missing;  // once per file
};

// A table's chromosome column: a word, else an integer (anything else reads
// as 0); 0 and codes outside 1..24 are warned about with the line.
EFILE::ChromosomeColumn chromosome_column(const IdColumnMessages& messages) {
  return {messages.chr_missing, true};
}
constexpr IdColumnMessages kProbeColumns{"ERROR: Duplicate probe : %s.\n",
                                         "ERROR: NA probe ID found:\n",
                                         "WARNING: At least one probe chr is missing.\n"};
constexpr IdColumnMessages kSnpColumns{"ERROR: Duplicate SNP : %s.\n", "ERROR: NA SNP ID found:\n",
                                       "WARNING: At least one SNP chr is missing.\n"};

// Columns 1 and 2: the identifier enters `index` under the line's number
// (a repeated one ends the run, before the chromosome is looked at; an NA
// one after it); returns the chromosome code.
int32_t read_id_and_chr(const std::vector<std::string>& tokens, const TableLine& line,
                        std::map<std::string, int32_t>& index, const IdColumnMessages& messages,
                        EFILE::ChromosomeColumn& chr_column) {
  if (!index.emplace(tokens[1], static_cast<int32_t>(line.number)).second)
    fatal(messages.duplicate, tokens[1].c_str());
  const int32_t chr = chr_column.read(tokens[0], line.raw, [](const std::string& token) {
    int32_t v = 0;
    return parse_int32(token, v) ? v : 0;
  });
  if (is_na(tokens[1])) {
    logprintf("%s", messages.na_id);
    fatal("%s\n", line.raw);
  }
  return chr;
}

// Genetic-distance column: any number, kept as its integer part.
int32_t read_gd(const std::string& token, const TableLine& line) {
  int32_t v;
  if (parse_int32(token, v)) return v;
  double d;
  if (!parse_finite_number(token, d) || std::fabs(d) >= 2147483648.0)
    not_a_number(line, 3, token);
  return static_cast<int32_t>(d);
}

// Position column: an integer, or NA/na for -9.
int32_t read_bp(const std::string& token, const TableLine& line) {
  if (is_na(token)) return -9;
  int32_t v;
  if (!parse_int32(token, v)) not_a_number(line, 4, token);
  return v;
}

// The column (from 1) of the first empty field of a tab-separated line:
// nothing, or only blanks, before its tab. Runs of separators count as one
// when the columns are split, so the columns after such a field would be
// read shifted (an .esi frequency read as allele 2). 0 when there is none;
// a tab at the end of the line is not a field.
int empty_tab_field(const char* line) {
  int column = 1;
  bool blank = true;
  for (const char* c = line; *c && *c != '\n' && *c != '\r'; ++c) {
    if (*c == '\t') {
      if (blank) return column;
      ++column;
      blank = true;
    } else if (*c != ' ') {
      blank = false;
    }
  }
  return 0;
}

// Reads the open table `f` line by line; `use(line, tokens)` receives the
// whitespace-separated columns of each line. A line with an empty field ends
// the run. Closes `f`.
template <typename Use>
uint64_t for_each_table_line(FILE* f, const char* path, Use use) {
  EFILE::LineReader lines(f, Tbuf, MAX_LINE_BUF, path);
  std::vector<std::string> tokens;
  while (lines.next()) {
    const TableLine line{path, static_cast<unsigned>(lines.lines_read() - 1), lines.line()};
    if (lines.line()[0] == '\0') {
      std::fclose(f);
      fatal("ERROR: Line %u is blank.\n", line.number);
    }
    if (const int column = empty_tab_field(lines.line())) {
      std::fclose(f);
      fatal("ERROR: Line %u of %s has an empty field (column %d): its columns cannot be told "
            "apart.\n",
            line.number, path, column);
    }
    split_str(lines.line(), tokens, 0);
    use(line, tokens);
  }
  std::fclose(f);
  return lines.lines_read();
}

// Column count check shared by both tables: fewer than `least` ends the
// run, more than `most` is warned about and cut.
void check_columns(std::vector<std::string>& tokens, const TableLine& line, std::size_t least,
                   std::size_t most) {
  if (tokens.size() < least)
    fatal("ERROR: Line %u has less than %d items.\n", line.number, static_cast<int>(least));
  if (tokens.size() > most) {
    logprintf("WARNING: Line %u has more than %d items. The first %d columns would be used. \n",
              line.number, static_cast<int>(most), static_cast<int>(most));
    tokens.resize(most);
  }
}

void put_int(std::string& text, int64_t v) {
  char buf[24];
  const int n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
  text.append(buf, static_cast<std::size_t>(n));
}

void put_na_or_int(std::string& text, int64_t v) {
  if (v == -9)
    text += "NA";
  else
    put_int(text, v);
}

void put_freq(std::string& text, double freq) {
  char buf[40];
  const int n = std::snprintf(buf, sizeof buf, "%g", freq);
  text.append(buf, static_cast<std::size_t>(n));
}

// The first four columns shared by both tables: chromosome, ID, 0,
// position.
void put_location(std::string& t, int32_t chr, const std::string& id, int64_t bp) {
  t += chromosome_text(chr);
  t += '\t';
  t += id;
  t += "\t0\t";
  put_na_or_int(t, bp);
  t += '\t';
}

// One .epi line: location, gene, orientation.
void put_epi_line(std::string& t, int32_t chr, const std::string& id, int64_t bp,
                  const std::string& gene, char strand) {
  put_location(t, chr, id, bp);
  t += gene;
  t += '\t';
  if (strand == '*')
    t += "NA";
  else
    t += strand;
  t += '\n';
}

// One .esi line: location, alleles, frequency (NA when `has_freq` is false).
void put_esi_line(std::string& t, int32_t chr, const std::string& id, int32_t bp,
                  const std::string& a1, const std::string& a2, bool has_freq, double freq) {
  put_location(t, chr, id, bp);
  t += a1;
  t += '\t';
  t += a2;
  t += '\t';
  if (has_freq)
    put_freq(t, freq);
  else
    t += "NA";
  t += '\n';
}

std::string saved_message(long count, const char* what, const std::string& path) {
  return std::to_string(count) + " " + what + " have been saved in the file " + path + " .\n";
}

}  // namespace

void read_qpx_epifile(eqtlInfo* info, const char* path) {
  FILE* f = EFILE::open_or_terminate(path, "r");
  logprintf("Reading eQTL probe information from %s ...\n", path);
  info->probe_chr.clear();
  info->probe_id.clear();
  info->probe_gd.clear();
  info->probe_bp.clear();
  info->probe_gene.clear();
  info->probe_strand.clear();
  info->probe_keep.clear();
  info->probe_index.clear();
  info->probe_var.clear();
  EFILE::ChromosomeColumn chr_column = chromosome_column(kProbeColumns);
  EFILE::GeneStrandColumns gene_strand;
  const uint64_t n =
      for_each_table_line(f, path, [&](const TableLine& line, std::vector<std::string>& tokens) {
        check_columns(tokens, line, 6, 6);
        const int32_t row = static_cast<int32_t>(line.number);
        const int32_t chr =
            read_id_and_chr(tokens, line, info->probe_index, kProbeColumns, chr_column);
        info->probe_chr.push_back(chr);
        info->probe_id.push_back(tokens[1]);
        info->probe_gd.push_back(read_gd(tokens[2], line));
        info->probe_bp.push_back(read_bp(tokens[3], line));
        gene_strand.read(tokens[4], tokens[5], info->probe_gene, info->probe_strand);
        info->probe_keep.push_back(row);
      });
  info->_probeNum = n;
  logprintf("%llu probes to be included from  %s .\n", static_cast<unsigned long long>(n), path);
}

void read_qpx_esifile(eqtlInfo* info, const char* path) {
  FILE* f = EFILE::open_or_terminate(path, "r");
  logprintf("Reading eQTL SNP information from %s ...\n", path);
  info->snp_chr.clear();
  info->snp_id.clear();
  info->snp_gd.clear();
  info->snp_bp.clear();
  info->snp_a1.clear();
  info->snp_a2.clear();
  info->snp_keep.clear();
  info->snp_index.clear();
  info->snp_freq.clear();
  EFILE::ChromosomeColumn chr_column = chromosome_column(kSnpColumns);
  bool warned_old = false, warned_a1 = false, warned_a2 = false, warned_freq = false;
  const uint64_t n =
      for_each_table_line(f, path, [&](const TableLine& line, std::vector<std::string>& tokens) {
        check_columns(tokens, line, 6, 7);
        if (tokens.size() == 6 && !warned_old) {
          logprintf(
              "WARNING: Maybe this is an old .esi file which doesn't contain frequency "
              "information. \n");
          warned_old = true;
        }
        const int32_t row = static_cast<int32_t>(line.number);
        const int32_t chr = read_id_and_chr(tokens, line, info->snp_index, kSnpColumns, chr_column);
        info->snp_chr.push_back(chr);
        info->snp_id.push_back(tokens[1]);
        info->snp_gd.push_back(read_gd(tokens[2], line));
        info->snp_bp.push_back(read_bp(tokens[3], line));
        if (is_na(tokens[4]) && !warned_a1) {
          logprintf("WARNING: At least one reference allele is missing.\n");
          warned_a1 = true;
        }
        if (is_na(tokens[5]) && !warned_a2) {
          logprintf("WARNING: At least one alternative allele is missing.\n");
          warned_a2 = true;
        }
        to_upper(tokens[4]);
        to_upper(tokens[5]);
        info->snp_a1.push_back(tokens[4]);
        info->snp_a2.push_back(tokens[5]);
        float freq = BESD_MISSING;
        if (tokens.size() == 7) {
          if (is_na(tokens[6])) {
            if (!warned_freq) {
              logprintf("WARNING: frequency is \"NA\" in one or more rows.\n");
              warned_freq = true;
            }
          } else {
            double v;
            if (!parse_finite_number(tokens[6], v)) not_a_number(line, 7, tokens[6]);
            freq = static_cast<float>(v);
          }
        }
        info->snp_freq.push_back(freq);
        info->snp_keep.push_back(row);
      });
  info->_snpNum = n;
  logprintf("%llu SNPs to be included from  %s .\n", static_cast<unsigned long long>(n), path);
}

namespace {

// Writes the `count` lines of a table whose line k `put(k, text)` appends,
// formatted on the team, and announces them as `what` of `file`.
template <typename Put>
void write_table(BesdSetWriter& out, OutputFile& file, std::size_t count, const char* what,
                 const Put& put) {
  EFILE::write_lines_in_pieces(file, static_cast<int64_t>(count), put);
  out.announce(saved_message(static_cast<long>(count), what, file.path()));
}

}  // namespace

void write_qpx_epi(BesdSetWriter& out, const eqtlInfo* info, bool log_saving) {
  if (log_saving) logprintf("Saving probe information ...\n");
  write_table(out, out.epi(), info->probe_keep.size(), "probes", [&](int64_t k, std::string& t) {
    const int32_t p = info->probe_keep[k];
    put_epi_line(t, info->probe_chr[p], info->probe_id[p], info->probe_bp[p], info->probe_gene[p],
                 info->probe_strand[p]);
  });
}

void write_qpx_epi(BesdSetWriter& out, const EFILE::eInfo* data, bool midpoint) {
  logprintf("Saving probe information ...\n");
  write_table(out, out.epi(), data->probe_keep.size(), "probes", [&](int64_t k, std::string& t) {
    const int32_t p = data->probe_keep[k];
    int64_t bp = data->probe_bp[p];
    if (midpoint) bp += (static_cast<int64_t>(data->probe_end[p]) - bp) / 2;
    put_epi_line(t, data->probe_chr[p], data->probe_id[p], bp, data->probe_gene[p],
                 data->probe_strand[p]);
  });
}

void write_qpx_esi(BesdSetWriter& out, const eqtlInfo* info, bool log_saving) {
  if (log_saving) logprintf("Saving SNP information ...\n");
  write_table(out, out.esi(), info->snp_keep.size(), "SNPs", [&](int64_t k, std::string& t) {
    const int32_t s = info->snp_keep[k];
    const float freq = info->snp_freq[s];
    put_esi_line(t, info->snp_chr[s], info->snp_id[s], info->snp_bp[s], info->snp_a1[s],
                 info->snp_a2[s], freq != BESD_MISSING, freq);
  });
}

void write_qpx_esi(BesdSetWriter& out, const BFILE::bInfo* data) {
  logprintf("Saving SNP information ...\n");
  const bool has_freq = !data->snp_mu.empty();
  write_table(out, out.esi(), data->snp_keep.size(), "SNPs", [&](int64_t k, std::string& t) {
    const int32_t s = data->snp_keep[k];
    put_esi_line(t, data->snp_chr[s], data->snp_id[s], data->snp_bp[s], data->snp_a1[s],
                 data->snp_a2[s], has_freq, has_freq ? data->snp_mu[s] / 2 : 0.0);
  });
}

}  // namespace QPX
