/*
 * Pins down how the matrix helpers pick, drop and build entries, on small matrices whose results
 * can be worked out by hand. The symmetric extractors get a matrix with unequal triangles, so
 * reading the wrong one would put a -1 where a positive value is due, or the reverse. Row and
 * column removal and dummy coding are compared entry by entry. Calls that must end the run go
 * through VARN_EXPECT_FATAL in a child process, and two tests then read the log the child left to
 * see whether the message reached it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/log.h"
#include "base/matrix_utils.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

// A matrix whose two triangles differ, so that a result shows which one
// was read.
Eigen::MatrixXd triangles_apart() {
  Eigen::MatrixXd m(4, 4);
  m << 1, 2, 3, 4,
       -1, 5, 6, 7,
       -1, -1, 8, 9,
       -1, -1, -1, 10;
  return m;
}

TEST(SubMatrixSymm, ReadsUpperTriangleOnly) {
  Eigen::MatrixXd in = triangles_apart();
  Eigen::MatrixXd out;
  subMatrix_symm(out, in, {3, 1});
  Eigen::MatrixXd expected(2, 2);
  // a <= b reads in(idx[a], idx[b]): (3,3) = 10, (3,1) = -1, (1,1) = 5
  expected << 10, -1, -1, 5;
  EXPECT_EQ(out, expected);
  // The list is ascending, so its upper triangle is also that of the input: (0,2) = 3, (0,3) = 4,
  // (2,3) = 9, and no -1 appears. The descending list above does reach a -1, because the position
  // in the list decides, not the index value.
  subMatrix_symm(out, in, {0, 2, 3});
  expected.resize(3, 3);
  expected << 1, 3, 4, 3, 8, 9, 4, 9, 10;
  EXPECT_EQ(out, expected);
  // The output shrinks from 4x4 to 2x2 while it is also the input, so (1,1) = 5, (1,2) = 6 and
  // (2,2) = 8 must be read before its storage is replaced.
  subMatrix_symm(in, in, {1, 2});  // in place
  expected.resize(2, 2);
  expected << 5, 6, 6, 8;
  EXPECT_EQ(in, expected);
}

TEST(GatherSymmetric, ReadsTheTriangleAtOrBelowEachRowsPosition) {
  const Eigen::MatrixXd M = triangles_apart();
  Eigen::MatrixXd A;
  // j <= i reads M(index[i], index[j]): (3,3) = 10, (1,3) = 7, (1,1) = 5;
  // the mirror of what subMatrix_symm reads for the same list.
  gather_symmetric(M, {3, 1}, A);
  Eigen::MatrixXd expected(2, 2);
  expected << 10, 7, 7, 5;
  EXPECT_EQ(A, expected);
  gather_symmetric(M, {0, 2, 3}, A);
  expected.resize(3, 3);
  expected << 1, -1, -1, -1, 8, -1, -1, -1, 10;
  EXPECT_EQ(A, expected);
  // An empty list gives an empty matrix here, whereas subMatrix_symm ends the run on one.
  gather_symmetric(M, {}, A);
  EXPECT_EQ(A.size(), 0);
}

TEST(SubMatrixSymm, FatalPaths) {
  Eigen::MatrixXd in = Eigen::MatrixXd::Identity(3, 3), out;
  // Each index is within 0..2, so it is the length of the list, 4 against dimension 3, that brings
  // this message.
  VARN_EXPECT_FATAL(subMatrix_symm(out, in, {0, 1, 2, 0}),
                    "ERROR: to extract sub-matrix\\. the size of index 4 is larger than the "
                    "matrix dimension \\(3,3\\)\\.");
  VARN_EXPECT_FATAL(subMatrix_symm(out, in, {}), "ERROR: the size of index is 0\\.");
}

TEST(SubMatrixSymm, RejectsIndexOutsideMatrix) {
  Eigen::MatrixXd in = Eigen::MatrixXd::Identity(3, 3), out;
  // 3 is the first index past a 3x3 matrix. Both lists are short enough to pass the size check, so
  // the range check has to stop them.
  VARN_EXPECT_FATAL(subMatrix_symm(out, in, {0, 3}), "the index 3 is out of the matrix dimension");
  VARN_EXPECT_FATAL(subMatrix_symm(out, in, {-1}), "the index -1 is out of the matrix dimension");
}

TEST(RemoveRowColumn, DoubleAndFloat) {
  Eigen::MatrixXd m(3, 2);
  m << 1, 2, 3, 4, 5, 6;
  Eigen::MatrixXd e(2, 2);
  // Dropping the last row leaves nothing to move up; dropping row 0 further down shifts the
  // remaining rows.
  removeRow(m, 2);
  e << 1, 2, 3, 4;
  EXPECT_EQ(m, e);
  m.resize(3, 3);
  m << 1, 2, 3, 4, 5, 6, 7, 8, 9;
  removeRow(m, 0);
  e.resize(2, 3);
  e << 4, 5, 6, 7, 8, 9;
  EXPECT_EQ(m, e);
  removeColumn(m, 1);
  e.resize(2, 2);
  e << 4, 6, 7, 9;
  EXPECT_EQ(m, e);

  Eigen::MatrixXf f(3, 3);
  f << 1, 2, 3, 4, 5, 6, 7, 8, 9;
  removeColumn(f, 0);
  removeRow(f, 1);
  Eigen::MatrixXf ef(2, 2);
  ef << 2, 3, 8, 9;
  EXPECT_EQ(f, ef);
}

TEST(RemoveRowColumn, OutOfBoundIsFatalAndLogged) {
  std::string dir = make_temp_dir("rmrow");
  std::string log = dir + "/run.log";
  Eigen::MatrixXd m = Eigen::MatrixXd::Zero(3, 2);
  Eigen::MatrixXf f = Eigen::MatrixXf::Zero(3, 2);
  // The log is opened inside the statement, so logfile is set in the child alone and the parent
  // can read the file afterwards.
  VARN_EXPECT_FATAL(
      {
        logfile = std::fopen(log.c_str(), "w");
        removeRow(m, 3);
      },
      "ERROR: out of bound\\. row id 3 is no less than total row numbers 3 \n");
  EXPECT_NE(read_file(log).find("row id 3 is no less than total row numbers 3"), std::string::npos);
  // An id equal to the count is the first one out of bounds, as with row 3 of 3 above.
  VARN_EXPECT_FATAL(removeColumn(m, 2),
                    "ERROR: out of bound\\. column id 2 is no less than total column numbers 2 \n");
  VARN_EXPECT_FATAL(removeRow(f, 7), "row id 7 is no less than total row numbers 3");
  remove_tree(dir);
}

TEST(CoeffMat, DummyCodesSortedLevels) {
  Eigen::MatrixXd X;
  // The sorted levels a, b, c own columns 0, 1, 2, so a leading "b" gives the row 0 1 0. No level
  // is dropped as a reference: each row sums to 1.
  coeff_mat({"b", "a", "b", "c", "a", "c", "b", "a"}, X, "too many", "one level");
  Eigen::MatrixXd e(8, 3);
  e << 0, 1, 0,
       1, 0, 0,
       0, 1, 0,
       0, 0, 1,
       1, 0, 0,
       0, 0, 1,
       0, 1, 0,
       1, 0, 0;
  EXPECT_EQ(X, e);
  // Byte-wise order: upper case before lower case, "10" before "9".
  coeff_mat({"9", "10", "B", "a", "9", "10", "B", "a"}, X, "x", "y");
  // The levels sort to 10, 9, B, a, so row 0 ("9") has its 1 in column 1 and row 1 ("10") in
  // column 0.
  EXPECT_EQ(X(0, 1), 1.0);
  EXPECT_EQ(X(1, 0), 1.0);
  EXPECT_EQ(X(2, 2), 1.0);
  EXPECT_EQ(X(3, 3), 1.0);
}

TEST(CoeffMat, FailuresGoToScreenOnly) {
  std::string dir = make_temp_dir("coeff");
  std::string log = dir + "/run.log";
  Eigen::MatrixXd X;
  const std::string too_many =
      "Error: too many classes for the 1th discrete variable. \nPlease use the --qcovar if it "
      "is a quantitative covariate.";
  // Three levels pass with eight values above but are too many for four, so the limit is not a
  // fixed count. The text is the caller's own; the final line feed is added to it.
  VARN_EXPECT_FATAL(
      {
        logfile = std::fopen(log.c_str(), "w");
        coeff_mat({"a", "b", "c", "a"}, X, too_many, "one");
      },
      "Error: too many classes for the 1th discrete variable\\. \nPlease use the --qcovar if it "
      "is a quantitative covariate\\.\n");
  EXPECT_EQ(read_file(log), "");
  VARN_EXPECT_FATAL(coeff_mat({"a", "a", "a"}, X, "many",
                              "Error: the 2th discrete variable has only one class."),
                    "Error: the 2th discrete variable has only one class\\.\n");
  remove_tree(dir);
}

}  // namespace
