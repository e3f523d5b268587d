// ORM files under a prefix P: the lower triangle with the diagonal, row by
// row (i = 1..n, j = 1..i), either binary (P.orm.bin and P.orm.N.bin: 32-bit
// floats, no header) or gzip text (P.orm.gz: "i\tj\tN\tA" per line, 1-based
// indices), always with P.orm.id (FID\tIID per individual, matrix order).
#pragma once

#include <string>
#include <vector>

#include "omics/data/einfo.h"

namespace EFILE {

// Writes the ORM of the included individuals from orm and orm_n, which are
// indexed by position among them. The binary form needs orm_n of the same
// size; the text form writes "0" for N when orm_n is empty. The files of
// the set appear under their names together, once all are complete; every
// failure to open or write is fatal.
void output_grm(eInfo* info, std::string prefix, bool binary);

// Reads P.orm.id and, unless `ids_only`, the matrix (binary or gzip text)
// into orm and, unless `skip_n` (binary form only), its N into orm_n, both
// n x n in file order. `ids` receives the keys "FID:IID" in file order.
// With `report` the ID reader reports what it reads.
void read_grm(eInfo* info, std::string prefix, std::vector<std::string>& ids, bool report,
              bool ids_only, bool skip_n, bool binary);

// Reads P.orm.id. When the data set has no individuals yet the file defines
// them (all included); otherwise only the individuals the file lists stay
// included. Returns the number of IDs.
int read_grm_id(eInfo* info, std::string prefix, std::vector<std::string>& ids, bool report);

void read_grm_bin(eInfo* info, std::string prefix, std::vector<std::string>& ids, bool report,
                  bool ids_only, bool skip_n);
void read_grm_gz(eInfo* info, std::string prefix, std::vector<std::string>& ids, bool report,
                 bool ids_only);

}  // namespace EFILE
