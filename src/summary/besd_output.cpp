/*
 * Gathers the three files of a BESD set and moves them into place with one commit_together call;
 * the first two commit overloads only build the vector for the third, which logs the announcements
 * last.
 */
#include "summary/besd_output.h"

#include "base/log.h"

namespace QPX {

BesdSetWriter::BesdSetWriter(const std::string& prefix)
    : prefix_(prefix),
      esi_(prefix + ".esi", kBesdTableErrors),
      epi_(prefix + ".epi", kBesdTableErrors),
      besd_(prefix + ".besd", kBesdErrors) {}

void BesdSetWriter::commit() { commit(std::vector<OutputFile*>()); }

void BesdSetWriter::commit(std::initializer_list<OutputFile*> companions) {
  commit(std::vector<OutputFile*>(companions));
}

void BesdSetWriter::commit(const std::vector<OutputFile*>& companions) {
  std::vector<OutputFile*> files = {&esi_, &epi_, &besd_};
  files.insert(files.end(), companions.begin(), companions.end());
  commit_together(files);
  for (const std::string& message : messages_) logprint(message.c_str());
  // Emptied so that a later commit does not log them again.
  messages_.clear();
}

}  // namespace QPX
