/*
 * Logs a warning with the raw line for a chromosome code of 0, above 24 or, on request, below 0;
 * other codes pass silently.
 */
#include "tables/chromosome_column.h"

#include "base/log.h"

namespace EFILE {

void warn_unusual_chromosome(int32_t code, const char* raw_line, bool negative_is_abnormal) {
  if (code == 0) {
    logprintf("WARNING: unrecongized chromosome found. This chromosome is set to 0:\n");
    logprintf("%s\n", raw_line);
  } else if (code > 24 || (negative_is_abnormal && code < 0)) {
    logprintf("WARNING: abmormal chromosome found:\n");
    logprintf("%s\n", raw_line);
  }
}

// Printing through %s keeps any percent sign in the text literal.
void ChromosomeColumn::log_missing() const { logprintf("%s", missing_warning); }

}  // namespace EFILE
