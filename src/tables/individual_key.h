// The key of an individual in the maps of every data set: the family ID, a
// colon and the individual ID.
#pragma once

#include <string>

namespace EFILE {

inline std::string indi_key(const std::string& fid, const std::string& iid) {
  return fid + ":" + iid;
}

}  // namespace EFILE
