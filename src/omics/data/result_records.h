// Plain records that the analyses fill and the data layer releases: one
// association result of a probe, and the rows of the merged probe and
// individual tables of several BOD sets. Each owns a few C buffers; the
// free_* functions release them and null the pointers, leaving the rows in
// the list.
#pragma once

#include <cstdint>
#include <vector>

namespace EFILE {

struct ASSOCRLT {
  char* probe_id = nullptr;  // owned
  char* gene = nullptr;      // owned
  double beta = 0;
  double se = 0;
  double tstat = 0;
  double rsq = 0;
  double pval = 0;
  double nmiss = 0;
  int32_t bp = 0;
  int32_t chr = 0;
  char strand = '*';
};

struct probeinfolst {
  int32_t* file_rows = nullptr;  // owned: row in each input file, -9 when absent
  char* probe_id = nullptr;      // owned
  char* gene = nullptr;          // owned
  int32_t chr = 0;
  int32_t probe_end = 0;
  int32_t bp = 0;
  char strand = '*';
};

struct indiinfolst {
  int32_t* file_rows = nullptr;  // owned
  char* fid = nullptr;           // owned
  char* iid = nullptr;           // owned
  char* father = nullptr;        // owned
  char* mother = nullptr;        // owned
  int32_t sex = -9;
  double pheno = -9;
};

void free_assoclist(std::vector<ASSOCRLT>& list);
void free_probelist(std::vector<probeinfolst>& list);
void free_indilist(std::vector<indiinfolst>& list);

}  // namespace EFILE
