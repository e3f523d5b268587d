// The file layout of a relationship matrix under a prefix P, shared by the
// omics (".orm") and the genetic (".grm") relationship matrices:
// P<suffix>.bin and P<suffix>.N.bin hold the lower triangle with the
// diagonal, row by row (i = 1..n, j = 1..i), as 32-bit floats without a
// header; P<suffix>.gz holds the same triangle as gzip text, one line
// "i j N A" per pair (1-based indices, any whitespace between the columns);
// P<suffix>.id holds the family and individual ID of each row, one
// individual a line. Each kind of file has its own suffix and messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <Eigen/Dense>

namespace EFILE {

// Where the progress messages of a kind of file go: the run log (and
// standard output), or standard output alone.
enum class MessageChannel { log, screen };

// The suffix of a kind of relationship-matrix file and the messages of its
// readers (printf formats).
struct MatrixFileKind {
  const char* suffix;  // ".orm" or ".grm"
  MessageChannel channel;
  const char* open_failed;     // a file cannot be opened (path); fatal
  const char* id_line_one_word;  // an ID line with one word (line number, path); fatal
  const char* reading_ids;     // with `report`, before the ID file (path); null: none
  const char* ids_read;        // with `report`, after it (count, path); null: none
  const char* incomplete;      // a binary file ends early (path); fatal
  const char* reading_matrix;  // before the matrix is read (path)
  const char* reading_n;       // before the binary N file is read (path)
  const char* included;        // after the matrix (the number of IDs, the matrix path)
  const char* matrix_name;     // "ORM" or "GRM", in the text reader's read-error message
  const char* line_too_long;   // a text line longer than the buffer (read-error prefix, line)
  const char* zero_n_warning;  // a text line whose N is 0 (the line)
  bool strip_every_line_end;   // text lines lose every trailing CR and LF (else one LF, one CR)
  bool check_stream_error;     // a gzip read error after the last line ends the run
};

// Reads P<suffix>.id: the first two words of each line that has any are the
// family and individual IDs (more words are ignored), appended to `fids`
// and `iids`; `ids` is emptied and receives the keys "FID:IID", in file
// order. A file without any ID ends the run.
void read_id_file(const MatrixFileKind& kind, const std::string& prefix, bool report,
                  std::vector<std::string>& fids, std::vector<std::string>& iids,
                  std::vector<std::string>& ids);

// Reads P<suffix>.bin into A and, unless `skip_n`, P<suffix>.N.bin into N,
// both n x n and symmetric. A file that cannot be opened, whose size is not
// exactly the n(n+1)/2 values of the n IDs of P<suffix>.id (an ID file that
// lost or gained a line would misalign every entry), or that holds a value
// that is not finite (NaN, infinity) ends the run, the last naming the
// first such pair.
void read_binary_matrix(const MatrixFileKind& kind, const std::string& prefix, int n, bool skip_n,
                        Eigen::MatrixXd& A, Eigen::MatrixXf& N);

// Reads P<suffix>.gz into A and N, both n x n and zero where no line names
// the pair. Every line must hold exactly an integer i, an integer j, and
// the finite numbers N and A, with 1 <= j <= i <= n; a line that does not
// ends the run. Unless `within_family`, the file must name all n(n+1)/2
// pairs.
void read_text_matrix(const MatrixFileKind& kind, const std::string& prefix, int n,
                      bool within_family, Eigen::MatrixXd& A, Eigen::MatrixXf& N);

}  // namespace EFILE
