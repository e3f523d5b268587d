/*
 * Reduces a list of cohort names to distinct files, in list order, by comparing first the names as
 * text and then the device and inode behind name plus suffix.
 */
#include "summary/cohort_lists.h"

#include <sys/stat.h>

#include <map>
#include <set>
#include <utility>

#include "base/list_files.h"
#include "base/log.h"

namespace QPX {

std::vector<std::string> read_cohort_list(const char* path, const char* what,
                                          const std::string& suffix) {
  std::vector<std::string> listed, names;
  read_msglist(path, listed, what);
  std::set<std::string> seen;
  std::map<std::pair<dev_t, ino_t>, std::string> files;
  for (std::string& name : listed) {
    if (!seen.insert(name).second) {
      logprintf("WARNING: duplicate summary file name %s found and skipped.\n", name.c_str());
      continue;
    }
    // A file that cannot be looked at is reported when it is read.
    struct stat st;
    // Device and inode together identify a file, so a link or another spelling such as ./a for a
    // is caught. emplace keeps the earlier entry, which is the name the warning shows.
    if (stat((name + suffix).c_str(), &st) == 0) {
      const auto [at, inserted] = files.emplace(std::make_pair(st.st_dev, st.st_ino), name);
      if (!inserted) {
        logprintf("WARNING: %s is the same file as %s, listed before; it is skipped.\n",
                  (name + suffix).c_str(), (at->second + suffix).c_str());
        continue;
      }
    }
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace QPX
