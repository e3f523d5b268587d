#include "genotype/plink_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/file_utils.h"
#include "base/large_buffer.h"
#include "base/log.h"
#include "base/text_utils.h"
#include "genotype/bed_decode.h"
#include "tables/text_lines.h"
#include "tables/row_gather.h"

namespace BFILE {

namespace {

// The lines of a PLINK text file, each split into its whitespace-separated
// words, with the number (from 1) of the line. Blank lines are skipped; a
// UTF-8 byte-order mark at the start of the file is dropped; a line ends at
// its line feed (a NUL byte ends its words); a read error ends the run. The
// file is read in large pieces, and the words are views into them.
class RecordLines {
 public:
  RecordLines(FILE* stream, const std::string& path)
      : stream_(stream), path_(path), buffer_(kPieceBytes) {}

  // The words of the next non-blank line holding exactly `count` of them
  // (valid until the next call); false at the end of the file. A line with
  // another number of words ends the run, naming the line and what a line
  // holds (`what`).
  bool next(std::vector<std::string_view>& words, int count, const char* what) {
    const char* line;
    std::size_t length;
    while (next_line(&line, &length)) {
      const std::size_t skip = number_ == 0 ? utf8_bom_length(line, length) : 0;
      ++number_;
      line += skip;
      length -= skip;
      if (const void* nul = std::memchr(line, '\0', length))
        length = static_cast<std::size_t>(static_cast<const char*>(nul) - line);
      EFILE::split_views(line, length, words);
      if (words.empty()) continue;
      if (static_cast<int>(words.size()) != count)
        fatal("Error: line %llu of the file %s holds %d columns; a line of one %s holds %d.\n",
              static_cast<unsigned long long>(number_), path_.c_str(), static_cast<int>(words.size()),
              what, count);
      return true;
    }
    return false;
  }
  uint64_t number() const { return number_; }

  // The lines left in a regular file (at most the records left; 0 for a
  // stream that cannot be read twice), for the callers to size their
  // columns once instead of growing them line by line.
  uint64_t lines_ahead() const {
    struct stat st;
    uint64_t count = 0;
    if (fstat(fileno(stream_), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    if (!EFILE::count_lines_ahead(stream_, &count)) return 0;
    return count;
  }

 private:
  static constexpr std::size_t kPieceBytes = std::size_t(1) << 16;

  // The next line (its line feed left out); false at the end of the file.
  bool next_line(const char** line, std::size_t* length) {
    while (true) {
      const char* begin = buffer_.data() + start_;
      if (const void* end = std::memchr(begin, '\n', end_ - start_)) {
        *line = begin;
        *length = static_cast<std::size_t>(static_cast<const char*>(end) - begin);
        start_ += *length + 1;
        return true;
      }
      if (at_end_) {
        if (start_ == end_) return false;
        // A last line without a line feed.
        *line = begin;
        *length = end_ - start_;
        start_ = end_;
        return true;
      }
      // Keep the partial line at the front and read on after it; a line
      // longer than the buffer doubles it.
      std::memmove(buffer_.data(), begin, end_ - start_);
      end_ -= start_;
      start_ = 0;
      if (end_ == buffer_.size()) buffer_.resize(2 * buffer_.size());
      const std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, stream_);
      end_ += got;
      if (got == 0) {
        if (std::ferror(stream_)) fatal("Error: can not open the file %s to read.\n", path_.c_str());
        at_end_ = true;
      }
    }
  }

  FILE* stream_;
  const std::string& path_;
  std::vector<char> buffer_;
  std::size_t start_ = 0, end_ = 0;
  bool at_end_ = false;
  uint64_t number_ = 0;
};

// A word of decimal digits (at most nine, after an optional minus sign) as
// its value; false for any other word, which the callers hand to the
// general parsers.
bool plain_integer(std::string_view word, int32_t& value) {
  const bool negative = !word.empty() && word[0] == '-';
  const std::size_t digits = word.size() - (negative ? 1 : 0);
  if (digits == 0 || digits > 9) return false;
  int32_t v = 0;
  for (std::size_t k = negative ? 1 : 0; k < word.size(); ++k) {
    const unsigned d = static_cast<unsigned>(word[k] - '0');
    if (d > 9) return false;
    v = v * 10 + static_cast<int32_t>(d);
  }
  value = negative ? -v : v;
  return true;
}

bool word_int32(std::string_view word, int32_t& value) {
  return plain_integer(word, value) || parse_int32(std::string(word), value);
}

bool word_number(std::string_view word, double& value) {
  int32_t v;
  if (plain_integer(word, v)) {
    // -0 reads as negative zero, as the general parser reads it.
    value = word[0] == '-' ? -static_cast<double>(-static_cast<int64_t>(v)) : static_cast<double>(v);
    return true;
  }
  return parse_finite_number(std::string(word), value);
}

// The leading base-10 integer of a word (0 when it has none), as the .fam
// reader takes sex codes and phenotypes.
long long leading_integer(std::string_view word) {
  errno = 0;
  return std::strtoll(std::string(word).c_str(), nullptr, 10);
}

int32_t clamp_int32(long long v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

FILE* open_text(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f)
    fatal("Error: can not open the file %s to read.\n%s", path.c_str(), prefix_hint(path).c_str());
  return f;
}

// Included SNP batches are read into one buffer of at most this many bytes
// and decoded in parallel.
constexpr uint64_t kBedBatchBytes = uint64_t(64) << 20;

[[noreturn]] void bed_read_failed() {
  fatal("Error: problem with the BED file ... has the FAM/BIM file been changed?\n");
}

// Checks the magic number, the SNP-major mode byte and the file size.
void check_bed_layout(FILE* f, const std::string& path, uint64_t snps, uint64_t individuals) {
  unsigned char header[3] = {0, 0, 0};
  const std::size_t got = std::fread(header, 1, 3, f);
  if (got < 2 || header[0] != BED_MAGIC_1 || header[1] != BED_MAGIC_2) {
    std::fclose(f);
    fatal("Error: %s is not a PLINK BED file: it does not begin with the PLINK magic number "
          "0x6C 0x1B.\n",
          path.c_str());
  }
  if (got < 3 || header[2] != BED_VARIANT_MAJOR) {
    std::fclose(f);
    if (got < 3)
      fatal("Error: the BED file %s ends inside its header.\n", path.c_str());
    fatal("Error: the BED file %s is not in SNP-major mode (mode byte 0x%02X instead of 0x01); "
          "only SNP-major BED files can be read.\n",
          path.c_str(), header[2]);
  }
  if (fseeko(f, 0, SEEK_END) != 0) {
    std::fclose(f);
    bed_read_failed();
  }
  const long long size = ftello(f);
  const uint64_t expected = bed_block_offset(snps, individuals);
  if (size < 0 || static_cast<uint64_t>(size) != expected) {
    std::fclose(f);
    fatal("Error: the BED file %s has %lld bytes, but the %llu individuals of the FAM file and "
          "the %llu SNPs of the BIM file need %llu bytes: has the FAM/BIM file been changed?\n",
          path.c_str(), size, static_cast<unsigned long long>(individuals),
          static_cast<unsigned long long>(snps), static_cast<unsigned long long>(expected));
  }
}

// True when the SNP index names every row of the table by its own ID, as a
// fresh .bim gives it (no SNP left out): every row is then included, and the
// index is already the one a re-indexing of the rows would build.
bool index_holds_every_snp(const bInfo& info) {
  if (info.snp_index.size() != info.snp_count) return false;
  for (const auto& [id, row] : info.snp_index)
    if (row < 0 || static_cast<uint64_t>(row) >= info.snp_count || info.snp_id[row] != id)
      return false;
  return true;
}

}  // namespace

void read_famfile(bInfo* info, std::string path) {
  info->autosome_num = 22;
  FILE* f = open_text(path);
  logprintf("Reading PLINK FAM file from %s .\n", path.c_str());
  info->indi_fid.clear();
  info->indi_iid.clear();
  info->indi_father.clear();
  info->indi_mother.clear();
  info->indi_sex.clear();
  info->indi_pheno.clear();

  RecordLines lines(f, path);
  const uint64_t expected = lines.lines_ahead();
  for (auto* column : {&info->indi_fid, &info->indi_iid, &info->indi_father, &info->indi_mother})
    column->reserve(expected);
  info->indi_sex.reserve(expected);
  info->indi_pheno.reserve(expected);
  std::vector<std::string_view> w;
  while (lines.next(w, 6, "individual")) {
    info->indi_fid.emplace_back(w[0]);
    info->indi_iid.emplace_back(w[1]);
    info->indi_father.emplace_back(w[2]);
    info->indi_mother.emplace_back(w[3]);
    info->indi_sex.push_back(clamp_int32(leading_integer(w[4])));
    info->indi_pheno.push_back(static_cast<double>(leading_integer(w[5])));
  }
  std::fclose(f);

  info->indi_count = info->indi_fid.size();
  logprintf("%llu individuals to be included from %s .\n",
            static_cast<unsigned long long>(info->indi_count), path.c_str());
  index_all_individuals(info, "Error: Duplicate individual ID found: \" %s \t %s \".\n");
}

void read_bimfile(bInfo* info, std::string path) {
  FILE* f = open_text(path);
  logprintf("Reading PLINK BIM file from %s .\n", path.c_str());
  info->snp_chr.clear();
  info->snp_id.clear();
  info->snp_cm.clear();
  info->snp_bp.clear();
  info->snp_a1.clear();
  info->snp_a2.clear();

  RecordLines lines(f, path);
  const uint64_t expected = lines.lines_ahead();
  for (auto* column : {&info->snp_id, &info->snp_a1, &info->snp_a2}) column->reserve(expected);
  info->snp_chr.reserve(expected);
  info->snp_cm.reserve(expected);
  info->snp_bp.reserve(expected);
  std::vector<std::string_view> w;
  while (lines.next(w, 6, "SNP")) {
    int32_t chr = 0, bp = 0;
    double cm = 0;
    const char* bad = nullptr;
    int field = 0;
    if (!word_int32(w[0], chr)) {
      bad = "chromosome code (an integer; X, Y, XY and MT are not accepted)";
      field = 0;
    } else if (!word_number(w[2], cm)) {
      bad = "genetic distance";
      field = 2;
    } else if (!word_int32(w[3], bp)) {
      bad = "base-pair position";
      field = 3;
    }
    if (bad) {
      std::fclose(f);
      fatal("Error: invalid %s \"%s\" in line %llu of the file %s.\n", bad,
            std::string(w[field]).c_str(), static_cast<unsigned long long>(lines.number()),
            path.c_str());
    }
    info->snp_chr.push_back(chr);
    info->snp_id.emplace_back(w[1]);
    info->snp_cm.push_back(cm);
    info->snp_bp.push_back(bp);
    to_upper(info->snp_a1.emplace_back(w[4]));
    to_upper(info->snp_a2.emplace_back(w[5]));
  }
  std::fclose(f);

  info->snp_count = info->snp_id.size();
  info->snp_ref_allele = info->snp_a1;
  info->snp_other_allele = info->snp_a2;
  logprintf("%llu SNPs to be included from %s .\n",
            static_cast<unsigned long long>(info->snp_count), path.c_str());
  index_all_snps(info,
                 "Error: Duplicated SNP IDs found: %s .(Untill now, sex chromsomes is not supported)\n");
}

void read_bedfile(bInfo* info, std::string path) {
  const uint64_t individuals = info->indi_count;
  const uint64_t snps = info->snp_count;
  std::vector<int32_t> indi_flags(individuals, 0), snp_flags(snps, 0);
  std::vector<int32_t> indi_rows, snp_rows;
  for (uint64_t r = 0; r < individuals; ++r)
    if (info->indi_index.count(indi_key(info->indi_fid[r], info->indi_iid[r]))) {
      indi_flags[r] = 1;
      indi_rows.push_back(static_cast<int32_t>(r));
    }
  const bool every_snp = index_holds_every_snp(*info);
  if (every_snp) {
    snp_flags.assign(snps, 1);
    snp_rows.resize(snps);
    for (uint64_t j = 0; j < snps; ++j) snp_rows[j] = static_cast<int32_t>(j);
  } else {
    for (uint64_t j = 0; j < snps; ++j)
      if (info->snp_index.count(info->snp_id[j])) {
        snp_flags[j] = 1;
        snp_rows.push_back(static_cast<int32_t>(j));
      }
  }

  if (info->snp_keep.empty()) fatal("Error: No SNP is retained for analysis.\n");
  if (info->indi_keep.empty()) fatal("Error: No individual is retained for analysis.\n");

  const std::size_t kept_snps = snp_rows.size();
  const std::size_t kept_indis = indi_rows.size();
  // The bit vectors are sized on the threads that decode into them.
  info->geno_bit1.assign(kept_snps, BitVector());
  info->geno_bit2.assign(kept_snps, BitVector());

  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f)
    fatal("Error: can not open the file %s to read.\n%s", path.c_str(), prefix_hint(path).c_str());
  logprintf("Reading PLINK BED file from  %s in SNP-major format ...\n", path.c_str());
  check_bed_layout(f, path, snps, individuals);

  // Included SNPs are read batch by batch; each batch is decoded in parallel,
  // one SNP per iteration (every iteration writes its own two bit vectors).
  const uint64_t block = bed_block_bytes(individuals);
  const std::vector<int32_t>* rows = kept_indis == individuals ? nullptr : &indi_rows;
  const std::size_t batch = static_cast<std::size_t>(
      std::max<uint64_t>(1, std::min<uint64_t>(kept_snps, kBedBatchBytes / block)));
  LargeArray<unsigned char> buffer(batch * block);
  long long position = -1;
  for (std::size_t start = 0; start < kept_snps; start += batch) {
    const std::size_t count = std::min(batch, kept_snps - start);
    // Each run of SNPs that follow one another in the file is one read.
    for (std::size_t t = 0; t < count;) {
      std::size_t run = 1;
      while (t + run < count && snp_rows[start + t + run] == snp_rows[start + t + run - 1] + 1)
        ++run;
      const long long offset = static_cast<long long>(
          bed_block_offset(static_cast<uint64_t>(snp_rows[start + t]), individuals));
      if (offset != position && fseeko(f, offset, SEEK_SET) != 0) {
        std::fclose(f);
        bed_read_failed();
      }
      if (std::fread(buffer.data() + t * block, block, run, f) != run) {
        std::fclose(f);
        bed_read_failed();
      }
      position = offset + static_cast<long long>(run * block);
      t += run;
    }
    const long long n = static_cast<long long>(count);
#pragma omp parallel for schedule(static)
    for (long long t = 0; t < n; ++t) {
      BitVector& bit1 = info->geno_bit1[start + static_cast<std::size_t>(t)];
      BitVector& bit2 = info->geno_bit2[start + static_cast<std::size_t>(t)];
      bit1.resize(kept_indis);
      bit2.resize(kept_indis);
      decode_bed_block(buffer.data() + static_cast<std::size_t>(t) * block, individuals, rows,
                       bit1, bit2);
    }
  }
  std::fclose(f);
  logprintf("Genotype data for %ld  individuals and %ld SNPs to be included from %s .\n",
            static_cast<long>(kept_indis), static_cast<long>(kept_snps), path.c_str());

  update_fam(info, indi_flags);
  if (every_snp) {
    // Every row stays where it is: only the list of included rows is reset.
    info->snp_keep = snp_rows;
  } else {
    update_bim(info, snp_flags);
  }
}

using EFILE::flagged_rows;
using EFILE::gather_blocks;
using EFILE::gather_rows;

void update_fam(bInfo* info, std::vector<int32_t>& flags) {
  const uint64_t old_count = info->indi_count;
  const std::vector<int32_t> rows = flagged_rows(flags);
  gather_rows(info->indi_fid, rows);
  gather_rows(info->indi_iid, rows);
  gather_rows(info->indi_father, rows);
  gather_rows(info->indi_mother, rows);
  gather_rows(info->indi_sex, rows);
  // Traits are held trait-major: one block of old_count values per trait.
  if (old_count > 0) {
    gather_blocks(info->indi_pheno, static_cast<int64_t>(info->indi_pheno.size() / old_count),
                  old_count, rows);
    if (info->covar_count > 0)
      gather_blocks(info->covar_values, info->covar_count, old_count, rows);
    if (info->qcovar_count > 0)
      gather_blocks(info->qcovar_values, info->qcovar_count, old_count, rows);
  }
  info->indi_count = info->indi_fid.size();
  index_all_individuals(info, nullptr);
}

void update_bim(bInfo* info, std::vector<int32_t>& flags) {
  const std::vector<int32_t> rows = flagged_rows(flags);
  gather_rows(info->snp_chr, rows);
  gather_rows(info->snp_id, rows);
  gather_rows(info->snp_cm, rows);
  gather_rows(info->snp_bp, rows);
  gather_rows(info->snp_a1, rows);
  gather_rows(info->snp_a2, rows);
  gather_rows(info->snp_ref_allele, rows);
  gather_rows(info->snp_other_allele, rows);
  info->snp_count = info->snp_id.size();
  index_all_snps(info, nullptr);
}

}  // namespace BFILE
