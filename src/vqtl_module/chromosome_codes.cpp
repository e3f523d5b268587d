#include "vqtl_module/chromosome_codes.h"

#include <cstdio>
#include <cstring>

int vqtl_chrom_parse(const char* field, int32_t* code) {
  if (std::strcmp(field, "X") == 0) {
    *code = VQTL_CHR_X;
    return 0;
  }
  if (std::strcmp(field, "Y") == 0) {
    *code = VQTL_CHR_Y;
    return 0;
  }
  if (std::strcmp(field, "MT") == 0) {
    *code = VQTL_CHR_MT;
    return 0;
  }
  if (std::strcmp(field, "NA") == 0) {
    *code = 0;
    return 0;
  }
  std::size_t len = std::strlen(field);
  if (len == 0 || len > 9) return -1;
  int32_t v = 0;
  for (std::size_t i = 0; i < len; ++i) {
    if (field[i] < '0' || field[i] > '9') return -1;
    v = v * 10 + (field[i] - '0');
  }
  *code = v;
  return 0;
}

void vqtl_chrom_text(int32_t code, char* out, std::size_t size) {
  if (code == VQTL_CHR_X)
    std::snprintf(out, size, "X");
  else if (code == VQTL_CHR_Y)
    std::snprintf(out, size, "Y");
  else if (code == VQTL_CHR_MT)
    std::snprintf(out, size, "MT");
  else
    std::snprintf(out, size, "%d", code);
}
