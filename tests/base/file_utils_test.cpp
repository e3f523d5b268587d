/*
 * Checks the file helpers on real temporary files: opening and writing with a reported status,
 * reading little-endian binary fields, and the hint for a mistyped file set prefix. The failure
 * styles differ: fopen_checked and fwrite_checked return a nonzero value and leave the decision to
 * the caller, while the binary readers end the run, as they have no return value to spare for an
 * error.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/file_utils.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {
// A temporary stream holding `bytes`, positioned at its start.
FILE* stream_of(const std::string& bytes) {
  FILE* f = std::tmpfile();
  // The length comes from size(), not from a terminator, so zero bytes within the data reach the
  // stream.
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}
}  // namespace

TEST(FopenChecked, ReportsFailureWithoutEndingTheRun) {
  // An invalid non-null pointer, never used as a stream, so that the null check below proves
  // fopen_checked sets it on failure.
  FILE* f = reinterpret_cast<FILE*>(0x1);
  testing::internal::CaptureStdout();
  int rc = fopen_checked(&f, "/nonexistent_dir/x.txt", "r");
  std::string screen = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(screen, "Error: Failed to open /nonexistent_dir/x.txt.\n");

  std::string dir = make_temp_dir("fopen");
  EXPECT_EQ(fopen_checked(&f, (dir + "/new.txt").c_str(), "w"), 0);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  remove_tree(dir);
}

TEST(FwriteChecked, WritesEveryPieceInOrderAndReturnsTheErrorIndicator) {
  const std::string data = "0123456789";
  // The piece sizes cover the loop's edges for 10 bytes: 3 and 4 leave a shorter last piece
  // (3+3+3+1), 1, 5 and 10 divide evenly, and 11 is larger than the data.
  for (std::size_t piece : {1, 3, 4, 5, 10, 11}) {
    FILE* f = std::tmpfile();
    EXPECT_EQ(fwrite_in_pieces(data.data(), data.size(), f, piece), 0) << piece;
    std::rewind(f);
    // Zero-filled and longer than the data, so the 10 bytes read back are followed by a terminator
    // and can be turned into a string.
    char back[16] = {};
    EXPECT_EQ(std::fread(back, 1, sizeof back, f), data.size());
    EXPECT_EQ(std::string(back), data) << "piece " << piece;
    std::fclose(f);
  }
  FILE* f = std::tmpfile();
  EXPECT_EQ(fwrite_checked(data.data(), data.size(), f), 0);
  std::fclose(f);

  std::string dir = make_temp_dir("fwrite");
  std::string path = dir + "/ro.txt";
  write_file(path, "x");
  FILE* ro = std::fopen(path.c_str(), "r");  // a stream that cannot be written
  EXPECT_NE(fwrite_checked(data.data(), data.size(), ro), 0);
  std::fclose(ro);
  remove_tree(dir);
}

TEST(BinaryReaders, LittleEndianFieldsInSequence) {
  // 1.5f is 0x3FC00000; -2.0f is 0xC0000000.
  FILE* f = stream_of(std::string("\x01\x02\x03\x04"
                                  "\x08\x07\x06\x05\x04\x03\x02\xF1"
                                  "\x00\x00\xC0\x3F"
                                  "\x00\x00\x00\xC0"
                                  "\xFF\xFF\xFF\xFF",
                                  24));
  // The fields take 4+8+4+4+4 = 24 bytes with no padding, and each read starts where the last one
  // ended. The lowest byte comes first, so 01 02 03 04 reads as 0x04030201.
  EXPECT_EQ(readuint32(f), 0x04030201u);
  EXPECT_EQ(readuint64(f), 0xF102030405060708ull);
  EXPECT_EQ(readfloat(f), 1.5f);
  EXPECT_EQ(readfloat(f), -2.0f);
  EXPECT_EQ(readuint32(f), 0xFFFFFFFFu);
  std::fclose(f);
}

TEST(BinaryReadersDeathTest, EndOfFileIsAnErrorNotAnUndefinedValue) {
  // The reported offset is where the incomplete field starts, not where the data runs out: byte 0
  // here, although three bytes exist.
  VARN_EXPECT_FATAL(readuint32(stream_of(std::string("\x01\x02\x03", 3))),
                    "Error: unexpected end of file at byte 0: a 4-byte binary field was "
                    "expected, only 3 bytes remain\\.");
  // The first read uses 4 of the 8 bytes, so the 8-byte field starts at byte 4 with only 4 left.
  VARN_EXPECT_FATAL(
      {
        FILE* f = stream_of(std::string(8, '\0'));
        readuint32(f);
        readuint64(f);
      },
      "Error: unexpected end of file at byte 4: a 8-byte binary field was expected, only 4 "
      "bytes remain\\.");
  VARN_EXPECT_FATAL(readfloat(stream_of("")),
                    "unexpected end of file at byte 0: a 4-byte binary field was expected, "
                    "only 0 bytes remain");
}

// A set's file given where its prefix belongs: "x.bod" opened as "x.bod.oii".
TEST(PrefixHint, NamesThePrefixOfASetGivenByOneOfItsFiles) {
  // A hint needs the last two extensions to belong to the same kind of set and something to be
  // left before them. In "d/x.bod.oii" both are BOD members, leaving d/x; other paths give an
  // empty hint.
  const struct {
    const char* path;
    const char* hint;
  } cases[] = {
      {"d/x.bod.oii", "Error: d/x.bod is a file of a BOD set, not its prefix: give the prefix d/x.\n"},
      {"x.opi.bod", "Error: x.opi is a file of a BOD set, not its prefix: give the prefix x.\n"},
      {"g.bed.fam", "Error: g.bed is a file of a PLINK set, not its prefix: give the prefix g.\n"},
      {"g.fam.bim", "Error: g.fam is a file of a PLINK set, not its prefix: give the prefix g.\n"},
      {"s.besd.esi", "Error: s.besd is a file of a BESD set, not its prefix: give the prefix s.\n"},
      {"x.oii", ""},        // a plain prefix whose file is missing
      {"x.bed.oii", ""},    // members of two kinds of sets
      {".bod.oii", ""},     // no prefix left
      {"x.bod.txt", ""},    // not a member
      {"xbod.oii", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(prefix_hint(c.path), c.hint) << c.path;
}
