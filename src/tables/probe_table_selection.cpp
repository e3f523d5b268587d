/*
 * Tests a gene name against a probe's gene field, and works out which run of items one task of a
 * split analysis handles.
 */
#include "tables/probe_table_selection.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/text_utils.h"

namespace EFILE {

bool gene_field_matches(const std::string& field, const std::string& gene) {
  if (field == gene) return true;
  std::vector<std::string> pieces;
  if (split_string_skip(field, pieces, ",;", 0) <= 1) return false;
  return std::find(pieces.begin(), pieces.end(), gene) != pieces.end();
}

namespace probe_selection {

void slice_items(long count, int& task_num, int task_id, const SliceReport& report, long& start,
                 long& end) {
  if (count < task_num) {
    report.shrink(task_num, count);
    task_num = static_cast<int>(count);
    // A count of 0 ends the run here for any task_id from 1 up, before the division by task_num
    // below.
    if (count < task_id)
      fatal("Task id %d is larger than shrinked total task number %d. Task terminated.\n", task_id,
            task_num);
  }
  // Rounding up can leave late tasks short or empty: 10 items over 4 tasks give per = 3, so task 4
  // gets item 9 alone; 5 over 4 give per = 2, so task 4 would start at 6 and stops.
  const long per = static_cast<long>(std::ceil(static_cast<double>(count) / task_num));
  start = per * (task_id - 1);
  if (start >= count)
    fatal(
        "The whole analysis can be accomplished by the tasks ahead. This task %d would be no more "
        "needed.\n",
        task_id);
  end = std::min(start + per - 1, count - 1);
  report.range(start + 1, end + 1, count);
}

}  // namespace probe_selection

}  // namespace EFILE
