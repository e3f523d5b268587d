// A fixed pool of POSIX threads that tests the probes of a task against one
// slice after another. The calling thread reads each probe's values into a
// free slot, the workers take the filled slots in probe order, and the
// calling thread writes the finished slots out in probe order; a ring of
// slots lets reading, testing and writing overlap. The threads are started
// once for the whole run and stopped at its end.
//
// What is written does not depend on the number of threads: each probe's
// results are computed by one worker from the probe's values and the slice
// alone, and written in probe order.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "vqtl_module/probe_scan.h"

// The test a worker runs: drm_thread_worker or svlm_thread_worker behind a
// common signature (the record is the worker's drm_thread_args or
// svlm_thread_args).
using vqtl_probe_test = int (*)(void* record, const vqtl_slice* slice, vqtl_probe_slot* probe);

// The calling thread's side of a pass: fill(k) reads probe k of the pass
// into a slot, drain(k) writes its results. Each returns 0 or -1.
struct vqtl_pass_io {
  int (*fill)(void* context, uint32_t k, vqtl_probe_slot* slot);
  int (*drain)(void* context, uint32_t k, const vqtl_probe_slot* slot);
  void* context;
};

struct vqtl_pool {
  pthread_t* threads;
  int thread_count;
  int started;  // threads running
  void** records;
  vqtl_probe_test test;
  vqtl_probe_slot* slots;
  uint32_t slot_count;
  uint8_t* slot_state;
  pthread_mutex_t lock;
  pthread_cond_t work_ready;
  pthread_cond_t work_done;
  const vqtl_slice* slice;
  uint32_t filled;        // probes of the pass handed to the workers
  uint32_t next_compute;  // the next probe a worker takes
  int stop;
};

// Starts `thread_count` threads, each with its own record, over `slot_count`
// slots (all caller-owned). The pool's own arrays are allocated here. 0, or
// -1 when a thread cannot be started ("creat thread failed.\n") or memory
// runs out; the threads already started are stopped again.
int vqtl_pool_start(vqtl_pool* pool, int thread_count, void** records, vqtl_probe_test test,
                    vqtl_probe_slot* slots, uint32_t slot_count);

// Tests `count` probes against `slice`. 0, or -1 after the first failure
// of fill, drain or a test (the probes in flight are finished first, so no
// worker touches a slot after the return).
int vqtl_pool_run(vqtl_pool* pool, const vqtl_slice* slice, uint32_t count,
                  const vqtl_pass_io* io);

// Stops and joins the threads and releases the pool's arrays. 0, or -1 when
// a thread cannot be joined ("thread join failed.\n").
int vqtl_pool_stop(vqtl_pool* pool);

// What one thread of the pool takes in memory besides its record: the part
// of its stack it uses and the program's thread-local storage (the message
// buffer alone is 384 KiB), counted generously.
inline constexpr std::size_t VQTL_THREAD_OVERHEAD = 512 * 1024;
