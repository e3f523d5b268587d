#include "tables/id_index.h"

#include <algorithm>
#include <utility>

namespace EFILE {

int64_t index_rows_by_id(const std::vector<std::string>& ids, std::map<std::string, int32_t>& index) {
  // The rows sorted by the first eight bytes of their IDs, compared as one
  // number (the byte order of the string comparison), then by the whole IDs,
  // then by row: the rows of one ID lie together, in file order.
  std::vector<std::pair<uint64_t, int32_t>> order(ids.size());
  for (std::size_t r = 0; r < ids.size(); ++r) {
    uint64_t key = 0;
    const std::string& id = ids[r];
    for (std::size_t b = 0; b < 8; ++b)
      key = key << 8 | (b < id.size() ? static_cast<unsigned char>(id[b]) : 0u);
    order[r] = {key, static_cast<int32_t>(r)};
  }
  std::sort(order.begin(), order.end(), [&ids](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    const int c = ids[static_cast<std::size_t>(a.second)].compare(ids[static_cast<std::size_t>(b.second)]);
    return c != 0 ? c < 0 : a.second < b.second;
  });
  index.clear();
  int64_t repeat = -1;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const int32_t row = order[k].second;
    const std::string& id = ids[static_cast<std::size_t>(row)];
    if (k > 0 && id == ids[static_cast<std::size_t>(order[k - 1].second)]) {
      if (repeat < 0 || row < repeat) repeat = row;
      continue;
    }
    index.emplace_hint(index.end(), id, row);
  }
  return repeat;
}

}  // namespace EFILE
