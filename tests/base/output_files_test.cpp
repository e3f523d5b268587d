/*
 * Checks that output files show up complete or not at all. Data goes to a temporary beside the
 * target, and commit() or commit_together() puts it under its final name; a writer destroyed
 * earlier, a fatal exit or a handled signal has to delete the temporary instead. Most tests
 * therefore compare both the file contents and the list of directory entries. Devices such as
 * /dev/full have no temporary and serve to provoke write errors.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/output_files.h"
#include "support/test_support.h"

using namespace testing_support;

TEST(OutputFile, AppearsUnderItsNameOnlyAtCommit) {
  const std::string dir = make_temp_dir("outfile");
  const std::string path = dir + "/res.txt";
  write_file(path, "old contents\n");
  {
    TableWriter table(path, "A\tB\n");
    table.write_line("1\t2\n");
    table.write_line("3\t4\n");
    // The header is not counted as a row.
    EXPECT_EQ(table.rows(), 2);
    EXPECT_EQ(read_file(path), "old contents\n");  // the earlier file stays until the commit
    // The second entry is the temporary. Being in the target's own directory keeps the later
    // rename within one file system.
    EXPECT_EQ(directory_entries(dir).size(), 2u);
    table.commit();
  }
  EXPECT_EQ(read_file(path), "A\tB\n1\t2\n3\t4\n");
  EXPECT_EQ(directory_entries(dir), std::vector<std::string>{"res.txt"});
  remove_tree(dir);
}

TEST(OutputFile, SpaceReservedAheadDoesNotChangeWhatIsWritten) {
  // Reserving more than is written (or as much) leaves the file exactly
  // what was written, under its name, with no longer size.
  const std::string dir = make_temp_dir("outfile");
  // Nothing reserved, exactly the six bytes of "abcdef", and a surplus of 1 MiB that must not show
  // in the final size.
  for (uint64_t reserved : {uint64_t(0), uint64_t(6), uint64_t(1) << 20}) {
    SCOPED_TRACE(reserved);
    const std::string path = dir + "/r.bin";
    {
      OutputFile f(path, kTableErrors);
      f.reserve(reserved);
      f.write(std::string("abcdef"));
      f.commit();
    }
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 6);
    EXPECT_EQ(read_file(path), "abcdef");
  }
  EXPECT_EQ(directory_entries(dir), std::vector<std::string>{"r.bin"});
  remove_tree(dir);
}

TEST(OutputFile, AnUncommittedFileLeavesNothingBehind) {
  const std::string dir = make_temp_dir("outfile");
  {
    // Leaving the scope without commit() runs the destructor, which has to delete the temporary.
    OutputFile f(dir + "/partial.bin");
    f.write(std::string(100000, 'x'));
  }
  EXPECT_TRUE(directory_entries(dir).empty());
  remove_tree(dir);
}

TEST(OutputFile, SetIsRenamedTogether) {
  const std::string dir = make_temp_dir("outfile");
  OutputFile a(dir + "/s.bod"), b(dir + "/s.oii");
  a.write("values");
  b.printf("%s %d\n", "ind", 1);
  commit_together({&a, &b});
  EXPECT_EQ(read_file(dir + "/s.bod"), "values");
  EXPECT_EQ(read_file(dir + "/s.oii"), "ind 1\n");
  // Two entries mean that both temporaries are gone, not just that both final names exist.
  EXPECT_EQ(directory_entries(dir).size(), 2u);
  remove_tree(dir);
}

TEST(OutputFile, OpenAndWriteFailuresNameTheFinalPath) {
  // The missing directory already stops the constructor, and the message gives the path the caller
  // asked for, not that of a temporary.
  VARN_EXPECT_FATAL(OutputFile("/nonexistent_dir/x.txt"),
                    "ERROR: open error /nonexistent_dir/x\\.txt\n");
  // A device is written in place; /dev/full fails at the flush.
  VARN_EXPECT_FATAL(
      {
        OutputFile f("/dev/full");
        f.write("abc");
        f.close();
      },
      "ERROR: in writing file /dev/full \\.\n");
}

TEST(OutputFile, FatalExitRemovesOpenTemporaries) {
  const std::string dir = make_temp_dir("outfile");
  // The run ends while f is still in scope, so the removal has to come from the fatal exit. The
  // parent then looks at the directory both processes share.
  VARN_EXPECT_FATAL(
      {
        OutputFile f(dir + "/t.txt");
        f.write("half a table");
        fatal("Error: something else failed.\n");
      },
      "something else failed");
  EXPECT_TRUE(directory_entries(dir).empty());
  remove_tree(dir);
}

// Temporaries that their owners made themselves: a file, and a directory of
// files that is emptied and removed, by a signal as by the fatal exit;
// untracked paths stay.
TEST(TrackedTemporaries, AreRemovedByASignalAndByTheFatalExit) {
  const std::string dir = make_temp_dir("outfile");
  const auto make_temporaries = [&](const std::string& tag) {
    const std::string scratch = dir + "/scratch" + tag;
    // Status 2 without the expected signal or message makes a failed setup show up as a failed
    // test.
    if (mkdir(scratch.c_str(), 0700) != 0) std::_Exit(2);
    for (int k = 0; k < 300; ++k)  // more entries than one listing holds
      write_file(scratch + "/slice_with_a_long_name_" + std::to_string(k), "x");
    write_file(dir + "/out" + tag + ".tmp1", "half");
    write_file(dir + "/kept" + tag, "mine");
    // Tracked first and untracked last, by the returned handle, so that dropping one entry is seen
    // to leave those added after it in force.
    const int kept = track_temporary(dir + "/kept" + tag);
    // The flag marks a directory, whose files have to be deleted before it can be removed itself.
    track_temporary(scratch, true);
    track_temporary(dir + "/out" + tag + ".tmp1");
    untrack_temporary(kept);
  };
  // The child must still die of SIGINT after the cleanup, not exit with a status, so that whoever
  // started it sees the interruption.
  EXPECT_EXIT(
      {
        remove_outputs_on_signals();
        make_temporaries("1");
        raise(SIGINT);
      },
      ::testing::KilledBySignal(SIGINT), "");
  // No signal handling is installed in this child: the fatal exit cleans up by itself. The tag
  // keeps its names apart from those of the first child.
  VARN_EXPECT_FATAL(
      {
        make_temporaries("2");
        fatal("Error: something failed.\n");
      },
      "something failed");
  std::vector<std::string> left = directory_entries(dir);
  // Directory listings come in no fixed order, so they are sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"kept1", "kept2"})) << ::testing::PrintToString(left);
  remove_tree(dir);
}

TEST(TableWriter, AHeaderWithItsOwnMessageIsWrittenAtOnce) {
  // The third message is the one for the header; giving it makes the constructor flush the header
  // at once, so the first check below fails without a commit().
  const OutputErrors errors{"ERROR: open error %s\n", "ERROR: in writing file %s .\n",
                            "ERROR: error in writing file %s .\n"};
  VARN_EXPECT_FATAL(TableWriter("/dev/full", "A\tB\n", errors),
                    "ERROR: error in writing file /dev/full \\.\n");
  // Without it the header fails with the rows, when the stream is flushed.
  VARN_EXPECT_FATAL(TableWriter("/dev/full", "A\tB\n").commit(),
                    "ERROR: in writing file /dev/full \\.\n");
}

TEST(TaskFilePrefix, InsertsTaskNumberAndIdOnlyForSplitRuns) {
  // The fields are the number of tasks, then the task's id: {4, 3} gives "_4_3". With one task the
  // prefix stays as it is, whatever the id, as {1, 3} shows.
  EXPECT_EQ(task_file_prefix("out/run", TaskSplit{1, 1}), "out/run");
  EXPECT_EQ(task_file_prefix("out/run", TaskSplit{4, 3}), "out/run_4_3");
  EXPECT_EQ(task_file_prefix("varn", TaskSplit{4, 2}), "varn_4_2");
  EXPECT_EQ(task_file_prefix("out/x", TaskSplit{1, 3}), "out/x");
}
