// Readers of GRM files made outside the program, under a prefix P:
// P.grm.bin (lower triangle with the diagonal, row by row, 32-bit floats),
// P.grm.N.bin (the per-pair SNP counts, same layout), P.grm.gz (gzipped text
// lines "i j N A" with 1-based indices, row by row) and P.grm.id (family and
// individual ID per line). The matrices are indexed in the ID file's order.
#pragma once

#include <string>
#include <vector>

#include "genotype/binfo.h"

namespace BFILE {

// Reads P.grm.id into `ids` ("FID:IID" in file order) and returns their
// number. A data set that already indexes individuals keeps only the listed
// ones; otherwise the file defines the individual table. An ID listed twice
// ends the run in either case.
int read_grm_id(bInfo* info, std::string prefix, std::vector<std::string>& ids);

// The IDs, then (unless ids_only) the GRM into `grm` and, unless skip_n, the
// counts into `grm_n`, both n x n for the n IDs.
void read_grm_bin(bInfo* info, std::string prefix, std::vector<std::string>& ids, bool ids_only,
                  bool skip_n);
// The same from P.grm.gz; the file must name every pair of the lower
// triangle unless the data set's within_family flag is set.
void read_grm_gz(bInfo* info, std::string prefix, std::vector<std::string>& ids, bool ids_only);

// read_grm_bin when `binary` is set, else read_grm_gz.
void read_grm(bInfo* info, bool binary, std::string prefix, std::vector<std::string>& ids,
              bool ids_only, bool skip_n);

}  // namespace BFILE
