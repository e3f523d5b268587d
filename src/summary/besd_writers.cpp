/*
 * Turns expression summary values into the binary body of a .besd set, always through the
 * OutputFile of the set being written. The sparse path works from arrays in memory: write_s2s_besd
 * passes them on whole or first gathers the kept entries, and write_sparse_besd checks them and
 * lays out format 1 or 3. The dense path holds no whole matrix: write_d2d_besd writes the header,
 * then appends one record per kept probe as the reader streams them. Both take the header counts
 * from what is kept, so the body must follow in keep-list order.
 */
#include "summary/besd_writers.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/file_utils.h"
#include "base/log.h"
#include "summary/besd_format.h"
#include "summary/besd_reader.h"

namespace QPX {

namespace {

template <typename T>
void write_array(OutputFile& out, const std::vector<T>& v) {
  // An empty vector may return a null data(), so nothing is written for it.
  if (!v.empty()) out.write(v.data(), v.size() * sizeof(T));
}

void announce_besd(BesdSetWriter& out) {
  out.announce("eQTL summary statistics have been saved in the file " + out.besd().path() + " .\n");
}

}  // namespace

void write_besd_header(OutputFile& out, int32_t format, int32_t sample_size, uint64_t snp_count,
                       uint64_t probe_count) {
  const BesdHeader header = make_besd_header(format, sample_size, snp_count, probe_count);
  out.write(&header, sizeof header);
}

void write_sparse_besd(OutputFile& out, bool format3, int32_t sample_size, uint64_t snp_count,
                       const std::vector<uint64_t>& offsets, const std::vector<uint32_t>& rows,
                       const std::vector<float>& values) {
  // An offset counts floats, betas and SEs together, while a row belongs to one beta, hence twice
  // the rows must equal the values.
  if (offsets.empty() || offsets.front() != 0 || offsets.back() != values.size() ||
      2 * rows.size() != values.size())
    throw VarnError("the sparse storage to write is inconsistent");
  const uint64_t probes = offsets.size() - 1;
  const uint64_t V = values.size();
  // The whole file's blocks at once: blocks left to be allocated would be
  // allocated while the rename over an older file waits.
  const uint64_t offset_count = format3 ? 2 * probes + 1 : probes + 1;
  const uint64_t row_count = format3 ? V : rows.size();
  // Header, the 8-byte V, offsets, rows, values. With 2 probes and V = 6, format 1 needs 64 + 8 +
  // 24 + 12 + 24 = 132 bytes and format 3 needs 64 + 8 + 40 + 24 + 24 = 160.
  out.reserve(sizeof(BesdHeader) + 8 + 8 * offset_count + 4 * row_count + 4 * V);
  write_besd_header(out, format3 ? BESD_SPARSE : BESD_SPARSE_COMPACT, sample_size, snp_count,
                    probes);
  out.write(&V, 8);
  if (!format3) {
    write_array(out, offsets);
    write_array(out, rows);
  } else {
    // Format 3 gives the betas and the SEs of a probe an offset each. Offsets {0, 4, 6} with rows
    // {7, 9, 2} become o = {0, 2, 4, 5, 6} and twice = {7, 9, 7, 9, 2, 2}.
    std::vector<uint64_t> o(2 * probes + 1);
    std::vector<uint32_t> twice(V);
    o[0] = 0;
    for (uint64_t i = 0; i < probes; ++i) {
      const uint64_t a = offsets[i], b = offsets[i + 1], m = (b - a) / 2;
      // Checked before m is used as a loop bound: the subtraction is unsigned, so a falling offset
      // would wrap to a huge count.
      if (b < a || (b - a) % 2 != 0) throw VarnError("the sparse storage to write is inconsistent");
      o[2 * i + 1] = a + m;
      o[2 * i + 2] = b;
      for (uint64_t k = 0; k < m; ++k) twice[a + k] = twice[a + m + k] = rows[a / 2 + k];
    }
    write_array(out, o);
    write_array(out, twice);
  }
  write_array(out, values);
}

void write_s2s_besd(BesdSetWriter& out, eqtlInfo* info, bool format3) {
  if (info->_valueNum == 0) fatal("ERROR: No information to write.\n");
  if (info->sparse_offsets.size() != info->_probeNum + 1)
    throw VarnError("the sparse storage does not match the probe table");
  const uint64_t np = info->probe_keep.size(), ns = info->snp_keep.size();
  // Equal counts mean nothing was excluded since the read, so the storage goes out without a copy
  // or renumbering.
  if (ns == info->_snpNum && np == info->_probeNum) {
    write_sparse_besd(out.besd(), format3, info->_sampleSize, ns, info->sparse_offsets,
                      info->sparse_rows, info->sparse_values);
    announce_besd(out);
    return;
  }
  // Gather the kept entries, renumbering the SNP rows.
  std::vector<int64_t> new_row(info->_snpNum, -1);
  for (std::size_t k = 0; k < ns; ++k) {
    // Maps a table row to its place among the kept SNPs, -1 when excluded: of 5 SNPs with 1, 3 and
    // 4 kept, new_row is {-1, 0, -1, 1, 2}. A slot filled twice means a repeated row in the keep
    // list.
    int64_t& slot = new_row[static_cast<std::size_t>(info->snp_keep[k])];
    if (slot >= 0)
      fatal("Error: Duplicated SNP IDs found: %s.\n", info->snp_id[info->snp_keep[k]].c_str());
    slot = static_cast<int64_t>(k);
  }
  std::vector<uint64_t> offsets(1, 0);
  std::vector<uint32_t> rows;
  std::vector<float> values, kept_se;
  for (int32_t probe : info->probe_keep) {
    const uint64_t a = info->sparse_offsets[probe];
    const uint64_t m = (info->sparse_offsets[probe + 1] - a) / 2;
    // The number of kept pairs is known only after the loop, so betas go straight to the output
    // while SEs wait here and are appended behind them.
    kept_se.clear();
    for (uint64_t k = 0; k < m; ++k) {
      const uint32_t r = info->sparse_rows[a / 2 + k];
      if (r >= info->_snpNum) throw VarnError("a stored SNP row is beyond the SNP table");
      if (new_row[r] < 0) continue;
      rows.push_back(static_cast<uint32_t>(new_row[r]));
      values.push_back(info->sparse_values[a + k]);
      kept_se.push_back(info->sparse_values[a + m + k]);
    }
    values.insert(values.end(), kept_se.begin(), kept_se.end());
    // A probe left without pairs repeats the previous offset, so it stays in the file as an empty
    // block and the probe count still matches the header.
    offsets.push_back(offsets.back() + 2 * kept_se.size());
  }
  write_sparse_besd(out.besd(), format3, info->_sampleSize, ns, offsets, rows, values);
  announce_besd(out);
}

// Takes betas and SEs alike, as both scale with the trait. With sd 2 a value of 0.5 becomes 0.25;
// without the test a missing -9 would become -4.5 and pass for a real value.
void standardise_values(float* values, std::size_t n, double sd) {
  for (std::size_t k = 0; k < n; ++k)
    if (besd_present(values[k])) values[k] = static_cast<float>(values[k] / sd);
}

void write_d2d_besd(BesdSetWriter& out, eqtlInfo* info, const char* input_path, bool std_probe,
                    std::size_t max_buffer_bytes) {
  FILE* in = nullptr;
  if (fopen_checked(&in, input_path, "rb") != 0)
    fatal("ERROR: in opening file %s to read .\n", input_path);
  const BesdLayout layout = read_besd_layout(in, input_path, info->_probeNum, info->_snpNum, true);
  if (!layout.dense()) refuse_besd_format(layout.format, input_path);
  const std::size_t ns = info->snp_keep.size();
  write_besd_header(out.besd(), BESD_DENSE, info->_sampleSize, ns, info->probe_keep.size());
  std::vector<float> record(2 * ns);
  for_each_dense_probe(
      in, input_path, layout, info->probe_keep, info->snp_keep, true,
      [&](std::size_t j, const float* values) {
        if (!std_probe) {
          out.besd().write(values, 2 * ns * 4);
          return;
        }
        // The streamed record is const and valid only during this call, so scaling works on a copy
        // whose buffer is reused from probe to probe.
        std::copy(values, values + 2 * ns, record.begin());
        standardise_values(record.data(), record.size(),
                           std::sqrt(info->probe_var[info->probe_keep[j]]));
        out.besd().write(record.data(), record.size() * 4);
      },
      max_buffer_bytes);
  std::fclose(in);
  announce_besd(out);
}

}  // namespace QPX
