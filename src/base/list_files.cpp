/*
 * Reads name lists from text files and uses them to narrow a name index or to look names up in a
 * reference list. Both readers pass through one line loop that splits each line into words, and
 * they differ in what they keep of it. A selection reads its list, edits the index, then rebuilds
 * the row vector from what is left, so index and rows agree afterwards. The lookups build a
 * temporary hash table of the reference and leave both name lists unchanged.
 */
#include "base/list_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "base/file_utils.h"
#include "base/log.h"
#include "base/output_files.h"
#include "base/text_utils.h"

namespace {

// Reads `stream` line by line (any line length; a last line without a line
// feed counts; a UTF-8 byte-order mark at the start is dropped) and hands
// each line's words to `use` with its 1-based number.
// False when the stream reported a read error.
template <typename Use>
bool for_each_line(FILE* stream, Use use) {
  // getline allocates and grows this one buffer across all lines, so it is freed once, after the
  // loop.
  char* line = nullptr;
  std::size_t capacity = 0;
  std::vector<std::string> words;
  long line_no = 0;
  ssize_t got;
  while ((got = getline(&line, &capacity, stream)) != -1) {
    // Only the first line can carry the mark; line_no is still 0 here because it is incremented
    // when the line is handed on.
    const std::size_t skip = line_no == 0 ? utf8_bom_length(line, static_cast<std::size_t>(got)) : 0;
    split_str(line + skip, words, 0);
    use(++line_no, words);
  }
  std::free(line);
  return !std::ferror(stream);
}

// The map iterates in name order, not row order, hence the sort: {"a": 7, "b": 2} gives rows 2, 7.
void rows_of(const std::map<std::string, int>& index, std::vector<int>& rows) {
  rows.clear();
  rows.reserve(index.size());
  for (const auto& entry : index) rows.push_back(entry.second);
  std::stable_sort(rows.begin(), rows.end());
}

std::unordered_map<std::string, int> first_positions(const std::vector<std::string>& reference) {
  std::unordered_map<std::string, int> pos;
  pos.reserve(reference.size());
  // emplace leaves an existing key alone, so a repeated name keeps its earliest position: in {"x",
  // "y", "x"}, "x" stays at 0.
  for (std::size_t i = 0; i < reference.size(); ++i) pos.emplace(reference[i], static_cast<int>(i));
  return pos;
}

}  // namespace

void read_msglist(const std::string& path, std::vector<std::string>& out, const std::string& what) {
  out.clear();
  FILE* in = std::fopen(path.c_str(), "r");
  if (!in) fatal("Error: can not open the file %s to read.\n", path.c_str());
  logprintf("Reading a list of %s from %s .\n", what.c_str(), path.c_str());
  bool ok = for_each_line(in, [&](long, std::vector<std::string>& words) {
    // The word can be moved out because the vector is split afresh for the next line.
    if (!words.empty()) out.push_back(std::move(words[0]));
  });
  std::fclose(in);
  if (!ok) fatal("Error: can not open the file %s to read.\n", path.c_str());
}

void read_indi_list(const std::string& path, std::vector<std::string>& out) {
  FILE* in = std::fopen(path.c_str(), "r");
  if (!in) fatal("ERROR: can not open the file %s to read.\n", path.c_str());
  out.clear();
  bool ok = for_each_line(in, [&](long line_no, std::vector<std::string>& words) {
    if (words.empty()) return;
    if (words.size() < 2)
      fatal("ERROR: line %ld of the file %s holds only one word; an individual list needs the "
            "family ID and the individual ID on each line.\n",
            line_no, path.c_str());
    // The joined key has to be spelled exactly like the names it is later compared with; "F1 I1"
    // becomes "F1:I1".
    out.push_back(words[0] + ":" + words[1]);
  });
  std::fclose(in);
  if (!ok) fatal("ERROR: can not open the file %s to read.\n", path.c_str());
}

void write_msglist(const char* path, const std::vector<std::string>& list) {
  OutputFile out(path, {err_fopen, "ERROR: in writing file %s .\n"});
  for (const std::string& name : list) out.write(name + "\n");
  // The commit comes after the last name, so a run that ends during the writing has not committed
  // a partial list.
  out.commit();
}

void update_map_kp(const std::vector<std::string>& names, std::map<std::string, int>& index,
                   std::vector<int>& rows) {
  // Move the listed entries into a new index; what stays behind is dropped.
  std::map<std::string, int> kept;
  // Extracting moves the map node without copying its name. A name that is unknown or already
  // taken yields an empty node and is skipped: from {a: 0, b: 1, c: 2}, the list c, a, c, z keeps
  // {a: 0, c: 2} and rows 0, 2.
  for (const std::string& name : names) {
    auto node = index.extract(name);
    if (node) kept.insert(std::move(node));
  }
  index.swap(kept);
  rows_of(index, rows);
}

void update_map_rm(const std::vector<std::string>& names, std::map<std::string, int>& index,
                   std::vector<int>& rows) {
  for (const std::string& name : names) index.erase(name);
  rows_of(index, rows);
}

void extract_listed(const std::string& path, const std::string& what,
                    std::map<std::string, int>& index, std::vector<int>& rows) {
  std::vector<std::string> names;
  read_msglist(path, names, what);
  update_map_kp(names, index, rows);
  logprintf("%ld %s are extracted from %s.\n", static_cast<long>(rows.size()), what.c_str(),
            path.c_str());
}

void exclude_listed(const std::string& path, const std::string& what,
                    std::map<std::string, int>& index, std::vector<int>& rows,
                    const char* message) {
  std::vector<std::string> names;
  read_msglist(path, names, what);
  // The number removed is the drop in rows, so unknown and repeated names in the list do not
  // count. This needs rows to match index on entry.
  const std::size_t before = rows.size();
  update_map_rm(names, index, rows);
  logprintf(message, static_cast<long>(before - rows.size()), path.c_str(),
            static_cast<long>(rows.size()));
}

void match(const std::vector<std::string>& names, const std::vector<std::string>& reference,
           std::vector<int>& positions) {
  positions.clear();
  const auto pos = first_positions(reference);
  positions.reserve(names.size());
  for (const std::string& name : names) {
    auto it = pos.find(name);
    // One result is pushed per name, found or not, so positions[i] belongs to names[i]. With
    // reference x, y, x, the names y, z, x give 1, -9, 0.
    positions.push_back(it == pos.end() ? -9 : it->second);
  }
}

void match_only(const std::vector<std::string>& names, const std::vector<std::string>& reference,
                std::vector<int>& positions) {
  positions.clear();
  const auto pos = first_positions(reference);
  for (const std::string& name : names) {
    auto it = pos.find(name);
    // Skipping absent names breaks the pairing with names: y, z, x against x, y, x gives just 1,
    // 0.
    if (it != pos.end()) positions.push_back(it->second);
  }
}
