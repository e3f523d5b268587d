/*
 * Measures the included values of a data set against the memory budget and, when they are too
 * large, serves them probe by probe from the binary file. The constructor registers the stream on
 * the data set, so readers that find info->stream set call read, which fetches one row and then
 * runs the added steps on it in order.
 */
#include "omics/data/probe_stream.h"

#include <utility>

#include "base/log.h"

namespace EFILE {

// Works in whole MB rounded down: 10000 probes of 10000 individuals take 800000000 bytes, which
// counts as 762 MB against mem_left.
bool values_fit_budget(const eInfo& info) {
  const uint64_t cells = static_cast<uint64_t>(info.probe_keep.size()) * info.indi_keep.size();
  return static_cast<int64_t>((cells * sizeof(double)) >> 20) <= mem_left;
}

std::unique_ptr<ProbeStream> stream_if_beyond_budget(eInfo* info, const std::string& bod, bool allowed) {
  if (!allowed || bod.empty() || values_fit_budget(*info)) return nullptr;
  const uint64_t cells = static_cast<uint64_t>(info->probe_keep.size()) * info->indi_keep.size();
  logprintf("The values of %llu probes of %llu individuals (%llu MB) do not fit the memory budget "
            "(%lld MB): they are read from the file as the probes are used.\n",
            static_cast<unsigned long long>(info->probe_keep.size()),
            static_cast<unsigned long long>(info->indi_keep.size()),
            static_cast<unsigned long long>((cells * sizeof(double)) >> 20), static_cast<long long>(mem_left));
  return std::make_unique<ProbeStream>(bod.c_str(), info);
}

ProbeStream::ProbeStream(const char* path, eInfo* info) : info_(info), columns_(path, info) {
  info->stream = this;
}

// Unhooks only itself, so a stream registered later on the same data set stays in place.
ProbeStream::~ProbeStream() {
  if (info_->stream == this) info_->stream = nullptr;
}

void ProbeStream::read(int32_t row, double* out) const {
  // A row of the file per thread, when individuals are left out.
  thread_local std::vector<double> file_row;
  // The scratch row only grows, so one thread can serve streams of different widths.
  if (file_row.size() < columns_.row_scratch()) file_row.resize(columns_.row_scratch());
  int64_t where = 0;
  switch (columns_.read(row, out, file_row.data(), &where)) {
    case BodColumns::Column::kReadFailed:
      columns_.fail_read();
    case BodColumns::Column::kMinusInfinity:
      columns_.refuse_minus_infinity(info_, row, where);
    case BodColumns::Column::kRead:
      break;
  }
  const int64_t n = static_cast<int64_t>(info_->indi_keep.size());
  for (const Step& step : steps_) step(row, out, n);
}

}  // namespace EFILE
