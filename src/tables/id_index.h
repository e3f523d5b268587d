// The index of a table's IDs (ID -> row), built in one pass over the rows
// sorted by ID: each insertion then goes at the end of the tree, without a
// search, which is what makes tables of hundreds of thousands of rows quick
// to index.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace EFILE {

// Fills `index` with every ID of `ids` and its first row (file order).
// Returns the first row, in file order, whose ID an earlier row holds, or
// -1 when every ID is distinct.
int64_t index_rows_by_id(const std::vector<std::string>& ids, std::map<std::string, int32_t>& index);

}  // namespace EFILE
