/*
 * Converts chromosome fields to codes and back; the shared words are tried first, then plain
 * digits.
 */
#include "vqtl_module/chromosome_codes.h"

#include <cstdio>
#include <cstring>
#include <string>

bool vqtl_chrom_parse(const char* field, int32_t* code) {
  if (chromosome_word_code(field, *code, kModuleChromosomes)) return true;
  std::size_t len = std::strlen(field);
  // Nine digits give at most 999999999, so v cannot overflow an int32_t.
  if (len == 0 || len > 9) return false;
  int32_t v = 0;
  for (std::size_t i = 0; i < len; ++i) {
    if (field[i] < '0' || field[i] > '9') return false;
    v = v * 10 + (field[i] - '0');
  }
  *code = v;
  return true;
}

void vqtl_chrom_text(int32_t code, char* out, std::size_t size) {
  std::snprintf(out, size, "%s", chromosome_text(code, kModuleChromosomes).c_str());
}
