// Columns that the probe and SNP tables (.opi, .epi, .esi) read alike: the
// chromosome (the words of base/chromosome_codes.h, else a number, with the
// warnings these tables give about unusual codes), and the gene and
// orientation of a probe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/chromosome_codes.h"

namespace EFILE {

// Logs "WARNING: unrecongized chromosome found. This chromosome is set to
// 0:\n" for code 0, "WARNING: abmormal chromosome found:\n" for a code above
// 24 (and, with `negative_is_abnormal`, below 0), each followed by the raw
// line.
void warn_unusual_chromosome(int32_t code, const char* raw_line, bool negative_is_abnormal);

// One table file's chromosome column. The first "NA" or "na" of the file
// logs `missing_warning` and reads as -9.
struct ChromosomeColumn {
  const char* missing_warning;
  bool negative_is_abnormal;
  bool warned_missing = false;

  // The code of `token`: a chromosome word, else parse_number(token), which
  // is the table's integer rule (and its errors), then warned about as
  // warn_unusual_chromosome does.
  template <typename ParseNumber>
  int32_t read(const std::string& token, const char* raw_line, ParseNumber parse_number) {
    int32_t code;
    if (chromosome_word_code(token, code)) {
      if (code == CHR_MISSING && !warned_missing) {
        log_missing();
        warned_missing = true;
      }
      return code;
    }
    code = parse_number(token);
    warn_unusual_chromosome(code, raw_line, negative_is_abnormal);
    return code;
  }

 private:
  void log_missing() const;
};

// The gene and orientation columns of one probe table file. A gene is kept
// as written; the first missing one ("NA" or "na") of the file logs
// "WARNING: at least one gene id is missing.\n". An orientation reads as its
// first character, "NA" as '*', the first of which logs "WARNING: At least
// one gene strand is missing.\n".
struct GeneStrandColumns {
  bool warned_gene = false;
  bool warned_strand = false;

  // Appends the gene to `genes` and the orientation to `strands`.
  void read(const std::string& gene, const std::string& strand, std::vector<std::string>& genes,
            std::vector<char>& strands);
};

}  // namespace EFILE
