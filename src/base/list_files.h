// List files of probe, SNP, gene and individual names, and the keep/remove
// selections applied to a name index (name -> row of the full table, holding
// only the included rows).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// Reads the first word of every non-blank line of `path` into `out` (emptied
// first), in file order; logs "Reading a list of <what> from <path> .".
// Ends the run when the file cannot be read.
void read_msglist(const std::string& path, std::vector<std::string>& out, const std::string& what);

// Reads an individual list: the first two words of every non-blank line are
// the family ID and the individual ID; `out` (emptied first) receives their
// key "FID:IID" in file order. Further words are ignored. A line holding a
// single word, or a file that cannot be read, ends the run.
void read_indi_list(const std::string& path, std::vector<std::string>& out);

// Writes each name on a line of its own; ends the run when the file cannot
// be created or written.
void write_msglist(const char* path, const std::vector<std::string>& list);

// Keeps in `index` only the names of `names`; `rows` becomes the rows of the
// remaining entries, ascending.
void update_map_kp(const std::vector<std::string>& names, std::map<std::string, int>& index,
                   std::vector<int>& rows);
// Removes the names of `names` from `index`; `rows` becomes the rows of the
// remaining entries, ascending.
void update_map_rm(const std::vector<std::string>& names, std::map<std::string, int>& index,
                   std::vector<int>& rows);

// --extract-snp, --extract-probe and the like: keeps in `index` (and `rows`)
// only the entries named in the list file `path`, read as a list of `what`
// ("SNPs", "probes"); logs "<n> <what> are extracted from <path>." with the
// count left.
void extract_listed(const std::string& path, const std::string& what,
                    std::map<std::string, int>& index, std::vector<int>& rows);
// --exclude-snp, --exclude-probe and the like: removes the entries named in
// the list file `path` (a list of `what`) and logs `message`, a printf
// format given (long) the number removed, the path and (long) the number
// left: the data kinds word it differently.
void exclude_listed(const std::string& path, const std::string& what,
                    std::map<std::string, int>& index, std::vector<int>& rows,
                    const char* message);

// For every name, its first position in `reference`, or -9 when absent.
void match(const std::vector<std::string>& names, const std::vector<std::string>& reference,
           std::vector<int>& positions);
// The first positions in `reference` of the names found there, in the order
// of `names`; absent names are skipped.
void match_only(const std::vector<std::string>& names, const std::vector<std::string>& reference,
                std::vector<int>& positions);
