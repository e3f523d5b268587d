// --update-opi: rewrites the probe table of a BOD set from an annotation file
// of the same five columns, keeping a byte copy of the old table.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/file_utils.h"
#include "base/log.h"
#include "base/text_utils.h"
#include "omics/data/bod_files.h"
#include "omics/data/drivers.h"
#include "omics/data/text_lines.h"

namespace EFILE {

namespace {

bool is_na(const std::string& token) { return token == "NA" || token == "na"; }

// Copies `from` to `to` byte for byte; ends the run on any failure.
void copy_file(const std::string& from, const std::string& to) {
  FILE* in = open_or_terminate(from.c_str(), "rb");
  FILE* out = open_or_terminate(to.c_str(), "wb");
  std::vector<char> chunk(1 << 20);
  std::size_t got;
  bool failed = false;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), in)) > 0)
    if (fwrite_checked(chunk.data(), got, out) != 0) {
      failed = true;
      break;
    }
  if (std::ferror(in)) failed = true;
  std::fclose(in);
  if (std::fclose(out) != 0) failed = true;
  if (failed) fatal("ERROR: in writing file %s .\n", to.c_str());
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
  copy_file(opi, prefix + ".bak.opi");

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

    const std::string& chr = tokens[0];
    if (chr == "X" || chr == "x") {
      info.probe_chr[p] = 23;
    } else if (chr == "Y" || chr == "y") {
      info.probe_chr[p] = 24;
    } else if (!is_na(chr)) {
      const int code = std::atoi(chr.c_str());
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
    if (!is_na(tokens[2])) info.probe_bp[p] = std::atoi(tokens[2].c_str());
    if (is_na(tokens[3])) {
      logprintf("WARNING: Gene id is missing:\n");
      logprintf("%s\n", raw);
    }
    info.probe_gene[p] = tokens[3];
    info.probe_strand[p] = is_na(tokens[4]) ? '*' : tokens[4][0];
  }
  std::fclose(f);
  write_epi(prefix.c_str(), &info, false);
}

}  // namespace EFILE
