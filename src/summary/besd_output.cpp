#include "summary/besd_output.h"

#include "base/log.h"

namespace QPX {

BesdSetWriter::BesdSetWriter(const std::string& prefix)
    : prefix_(prefix),
      esi_(prefix + ".esi", kBesdTableErrors),
      epi_(prefix + ".epi", kBesdTableErrors),
      besd_(prefix + ".besd", kBesdErrors) {}

void BesdSetWriter::commit() {
  commit_together({&esi_, &epi_, &besd_});
  for (const std::string& message : messages_) logprint(message.c_str());
  messages_.clear();
}

}  // namespace QPX
