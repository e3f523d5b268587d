// --update-opi: rewrites the probe table of a BOD set from an annotation file
// of the same five columns, keeping a byte copy of the original table.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/chromosome_codes.h"
#include "base/file_utils.h"
#include "base/log.h"
#include "base/output_files.h"
#include "base/text_utils.h"
#include "omics/data/bod_files.h"
#include "omics/data/drivers.h"
#include "tables/text_lines.h"

namespace EFILE {

namespace {

bool is_na(const std::string& token) { return token == "NA" || token == "na"; }

// Copies `from` to `to` byte for byte, unless `to` exists already: the
// backup made by the first update is the original table, and later updates
// keep it. The copy appears under its name only when complete.
void back_up_once(const std::string& from, const std::string& to) {
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return;
  FILE* in = open_or_terminate(from.c_str(), "rb");
  OutputFile out(to, {err_fopen, "ERROR: in writing file %s .\n"});
  std::vector<char> chunk(1 << 20);
  std::size_t got;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), in)) > 0) out.write(chunk.data(), got);
  const bool read_failed = std::ferror(in) != 0;
  std::fclose(in);
  if (read_failed) fatal("ERROR: File %s read failed!\n", from.c_str());
  out.commit();
}

}  // namespace

void update_epifile(const char* befile, const char* update_opi) {
  if (!befile)
    fatal("Error: please input the Gene expression / Methylation data by the option --befile.\n");
  if (!update_opi) fatal("Error: please input the probe information file by the option --update-opi.\n");
  const std::string prefix(befile);
  const std::string opi = prefix + ".opi";
  eInfo info;
  read_epi(opi.c_str(), &info);

  FILE* f = open_or_terminate(update_opi, "r");
  logprintf("Reading probe information from %s ...\n", update_opi);
  LineReader lines(f, Tbuf, MAX_LINE_BUF, update_opi);
  std::vector<std::string> tokens;
  while (lines.next()) {
    split_table_line(lines, tokens);
    auto it = info.probe_index.find(tokens[1]);
    if (it == info.probe_index.end()) continue;
    const int32_t p = it->second;
    const char* raw = lines.line();

    // A missing chromosome leaves the probe's as it was.
    int32_t word_code;
    if (chromosome_word_code(tokens[0], word_code)) {
      if (word_code != CHR_MISSING) info.probe_chr[p] = word_code;
    } else {
      const int code = integer_field(tokens[0], 1, lines);
      if (code == 0) {
        std::fclose(f);
        logprintf("ERROR: unrecongized chromomose found:\n");
        logprintf("%s\n", raw);
        fatal("ERROR: please use a different number to keep this probe:\n");
      }
      if (code > 24) {
        logprintf("WARNING: abnormal chromomose found:\n");
        logprintf("%s\n", raw);
      }
      info.probe_chr[p] = code;
    }
    if (!is_na(tokens[2])) info.probe_bp[p] = integer_field(tokens[2], 3, lines);
    if (is_na(tokens[3])) {
      logprintf("WARNING: Gene id is missing:\n");
      logprintf("%s\n", raw);
    }
    info.probe_gene[p] = tokens[3];
    info.probe_strand[p] = is_na(tokens[4]) ? '*' : tokens[4][0];
  }
  std::fclose(f);
  // The backup is in place before the table it keeps is replaced.
  back_up_once(opi, prefix + ".bak.opi");
  write_epi(prefix.c_str(), &info, false);
}

}  // namespace EFILE
