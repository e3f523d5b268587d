/*
 * Exercises the accounting that hands out buffers against mem_left, a process-wide budget in MiB,
 * and the query for the machine's memory and processors. A reservation subtracts its whole MiB and
 * a release adds them back, so a release must be given the size that was granted, not the size
 * asked for. I/O buffers are shrunk to fit or end the run, while a named reservation beyond the
 * budget is refused with a false return. The system query is compared with the counts under /proc.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "base/log.h"
#include "base/memory_budget.h"
#include "base/sysinfo.h"
#include "support/test_support.h"

namespace {

constexpr std::size_t MiB = std::size_t(1) << 20;

// mem_left outlives a single test, so the budget a test sets is undone afterwards; otherwise later
// tests in the same process would start from it.
class MemoryBudget : public testing::Test {
 protected:
  void SetUp() override { saved_ = mem_left; }
  void TearDown() override { mem_left = saved_; }
  int64_t saved_ = 0;
};

using MemoryBudgetDeathTest = MemoryBudget;

}  // namespace

TEST(IoBufferCap, HalvesTheLargestBufferUntilItFitsTheBudget) {
  // 2147352576 bytes is 2047.875 MiB; k halvings leave 2^(11-k) - 1 whole MiB.
  struct Case {
    // In MiB, and compared with the exact size rather than the whole MiB: 2047 cannot hold
    // 2047.875, so the cap is halved to 1023.9375, which 1024 still holds and 1023 does not.
    int64_t budget;
    std::size_t cap;
  } cases[] = {
      {std::numeric_limits<int64_t>::max(), IO_BUFFER_MAX},
      {4096, IO_BUFFER_MAX},
      {2048, IO_BUFFER_MAX},
      {2047, IO_BUFFER_MAX / 2},
      {1024, IO_BUFFER_MAX / 2},
      {1023, IO_BUFFER_MAX / 4},
      {64, IO_BUFFER_MAX / 32},
      {63, 33552384},  // halved six times: 31 whole MiB
      {40, 33552384},
      {32, 33552384},
      {31, 0},  // halved seven times it is below 16 MiB
      {16, 0},
      {1, 0},
      {0, 0},
      {-1, 0},
      {std::numeric_limits<int64_t>::min(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(io_buffer_cap(c.budget), c.cap) << "budget " << c.budget;
}

TEST_F(MemoryBudget, IoBufferIsCappedChargedLoggedAndCreditedBack) {
  mem_left = 4096;
  char* buffer = nullptr;
  testing::internal::CaptureStdout();
  // 3 GiB exceeds the cap, so the cap is granted. The charge is rounded down to 2047, although a
  // budget of 2048 is needed to get this buffer.
  std::size_t got = allocReserved(&buffer, std::size_t(3) << 30);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Reserving 2047 MB memory for I/O buffer.\n");
  EXPECT_EQ(got, 2147352576u);
  EXPECT_EQ(mem_left, 4096 - 2047);
  ASSERT_NE(buffer, nullptr);
  // The buffer arrives zeroed; its first and last bytes are checked, the last one at the granted
  // size.
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[got - 1], 0);
  deallocReserved(&buffer, got);
  EXPECT_EQ(mem_left, 4096);
  EXPECT_EQ(buffer, nullptr);
}

TEST_F(MemoryBudget, SmallBudgetGivesAHalvedBufferAndSmallRequestsCostNothing) {
  mem_left = 40;
  char* buffer = nullptr;
  testing::internal::CaptureStdout();
  // Six halvings give the largest size that fits 40 MiB, just under 32, so 31 is charged and 9
  // remains.
  std::size_t got = allocReserved(&buffer, 64 * MiB);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Reserving 31 MB memory for I/O buffer.\n");
  EXPECT_EQ(got, 33552384u);
  EXPECT_EQ(mem_left, 9);
  deallocReserved(&buffer, got);
  EXPECT_EQ(mem_left, 40);

  testing::internal::CaptureStdout();
  // 1000 bytes round down to 0 MiB, so neither the reservation nor the release moves the budget.
  got = allocReserved(&buffer, 1000);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Reserving 0 MB memory for I/O buffer.\n");
  EXPECT_EQ(got, 1000u);
  EXPECT_EQ(mem_left, 40);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(buffer[i], 0);
  deallocReserved(&buffer, got);
  EXPECT_EQ(mem_left, 40);
}

TEST_F(MemoryBudgetDeathTest, TooSmallBudgetForAnIoBufferEndsTheRun) {
  for (int64_t budget : {int64_t(31), int64_t(0), int64_t(-5)}) {
    mem_left = budget;
    char* buffer = nullptr;
    // Even a 1000-byte request ends the run, because the cap for each of these budgets is 0.
    VARN_EXPECT_FATAL(allocReserved(&buffer, 1000), "Error: Not enough memory for writing buffer\\.");
  }
}

TEST_F(MemoryBudget, NamedReservationsLogKiloOrMegabytes) {
  mem_left = 10;
  char* a = nullptr;
  char* b = nullptr;
  testing::internal::CaptureStdout();
  // Below 1 MiB the message counts in KB and the charge is 0; 3 MiB and 5 bytes cost 3. The budget
  // therefore goes from 10 to 7.
  EXPECT_TRUE(allocReserved(&a, 512 * 1024, "Reading Buffer"));
  EXPECT_TRUE(allocReserved(&b, 3 * MiB + 5, "value matrix"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Reserving 512 KB memory for Reading Buffer.\n"
            "Reserving 3 MB memory for value matrix.\n");
  EXPECT_EQ(mem_left, 7);
  EXPECT_EQ(b[3 * MiB + 4], 0);
  deallocReserved(&a, 512 * 1024);
  deallocReserved(&b, 3 * MiB + 5);
  EXPECT_EQ(mem_left, 10);
}

TEST_F(MemoryBudget, RefusedChargesStayOnTheBudget) {
  mem_left = 10;
  char* buffer = nullptr;
  testing::internal::CaptureStdout();
  // The charge is made although the request is refused: 10 - 11 = -1. The buffer stays null, so
  // releasing it would not bring the budget back.
  EXPECT_FALSE(allocReserved(&buffer, 11 * MiB, "Reading Buffer"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error: can not allocate more memory for Reading Buffer than the reserved.\n");
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(mem_left, -1);

  mem_left = 5;
  testing::internal::CaptureStdout();
  // This call charges the budget without handing out a buffer, and is silent on success. Reaching
  // exactly 0 is allowed; one more MiB gives -1 and is refused.
  EXPECT_TRUE(sudoAllocReserved(5 * MiB, "probe values"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(mem_left, 0);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(sudoAllocReserved(MiB, "probe values"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error: can not allocate more memory for probe values than the reserved.\n");
  EXPECT_EQ(mem_left, -1);
}

TEST_F(MemoryBudget, ReleasingANullBufferChangesNothing) {
  mem_left = 100;
  char* buffer = nullptr;
  // A release sets the pointer to null, so releasing the same buffer twice ends up in this case
  // and cannot credit its size a second time.
  deallocReserved(&buffer, 50 * MiB);
  EXPECT_EQ(mem_left, 100);
}

TEST_F(MemoryBudgetDeathTest, AllocationRefusedByTheSystemEndsTheRun) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reports an impossible allocation itself";
#else
  // The budget allows it; no machine can provide 2^62 bytes.
  mem_left = std::numeric_limits<int64_t>::max();
  char* buffer = nullptr;
  // 2^62 bytes are 2^42 MiB, far below the budget, so the failure comes from the allocation
  // itself. It ends the run instead of returning false as a budget refusal does.
  VARN_EXPECT_FATAL(allocReserved(&buffer, std::size_t(1) << 62, "value matrix"),
                    "Error: the system could not provide 4611686018427387904 bytes of memory "
                    "for value matrix\\.");
#endif
}

TEST(SystemInformation, MatchesTheKernelsOwnCounts) {
  sysinfo_rec rec{};
  get_sysinfo(&rec);
  EXPECT_EQ(rec.ram_valid, 1);
  EXPECT_EQ(rec.cpu_valid, 1);
  // /proc/meminfo's MemTotal (kB) is the same physical page count.
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kb = 0;
  while (meminfo >> key) {
    if (key == "MemTotal:") {
      meminfo >> kb;
      break;
    }
  }
  ASSERT_GT(kb, 0u);
  // total_ram is in bytes, hence the division before comparing with kB.
  EXPECT_EQ(rec.total_ram / 1024, kb);
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  int processors = 0;
  // Searching backwards from position 0 matches a prefix only, so a line with the word further
  // along is not counted as a processor.
  while (std::getline(cpuinfo, line))
    if (line.rfind("processor", 0) == 0) ++processors;
  EXPECT_EQ(rec.cpus_online, processors);
  EXPECT_GE(rec.cpus_configured, rec.cpus_online);
}
