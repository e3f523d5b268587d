/*
 * Runs each pass of probe tests over a ring of slots shared by the calling thread and the workers.
 * vqtl_pool_run fills slots in order and publishes each by raising `filled`; a worker claims the
 * next number from `next_compute`, tests it outside the lock and marks the slot done;
 * vqtl_pool_run then drains the slots in the same order, which frees them for refilling. The lock
 * guards the counters, slot states, slice pointer and stop flag, and slot contents change hands
 * through them. A start must succeed before the first run, and the stop comes after the last.
 */
#include "vqtl_module/worker_pool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum : uint8_t { kFree = 0, kReady = 1, kBusy = 2, kDone = 3 };

struct thread_start {
  vqtl_pool* pool;
  int index;
};

void* worker_main(void* arg) {
  thread_start* start = static_cast<thread_start*>(arg);
  vqtl_pool* pool = start->pool;
  void* record = pool->records[start->index];
  // The worker owns its start block once the thread exists, so it frees it here after copying out
  // what it needs.
  std::free(start);
  pthread_mutex_lock(&pool->lock);
  for (;;) {
    while (!pool->stop && pool->next_compute >= pool->filled)
      pthread_cond_wait(&pool->work_ready, &pool->lock);
    if (pool->stop) break;
    // Claiming the number under the lock gives each probe to exactly one worker.
    const uint32_t k = pool->next_compute++;
    const uint32_t s = k % pool->slot_count;
    pool->slot_state[s] = kBusy;
    const vqtl_slice* slice = pool->slice;
    pthread_mutex_unlock(&pool->lock);
    pool->test(record, slice, &pool->slots[s]);
    pthread_mutex_lock(&pool->lock);
    pool->slot_state[s] = kDone;
    pthread_cond_broadcast(&pool->work_done);
  }
  pthread_mutex_unlock(&pool->lock);
  return nullptr;
}

void wait_done(vqtl_pool* pool, uint32_t s) {
  pthread_mutex_lock(&pool->lock);
  while (pool->slot_state[s] != kDone) pthread_cond_wait(&pool->work_done, &pool->lock);
  pthread_mutex_unlock(&pool->lock);
}

}  // namespace

int vqtl_pool_start(vqtl_pool* pool, int thread_count, void** records, vqtl_probe_test test,
                    vqtl_probe_slot* slots, uint32_t slot_count) {
  std::memset(pool, 0, sizeof *pool);
  pool->records = records;
  pool->test = test;
  pool->slots = slots;
  pool->slot_count = slot_count;
  pool->threads = static_cast<pthread_t*>(std::calloc(thread_count, sizeof(pthread_t)));
  pool->slot_state = static_cast<uint8_t*>(std::calloc(slot_count, 1));
  if (!pool->threads || !pool->slot_state) {
    std::fputs("allocat for threads args failed.\n", stderr);
    // thread_count is still 0 here, so the stop skips the lock and conditions, which are not
    // initialised yet, and only frees the arrays.
    vqtl_pool_stop(pool);
    return -1;
  }
  pthread_mutex_init(&pool->lock, nullptr);
  pthread_cond_init(&pool->work_ready, nullptr);
  pthread_cond_init(&pool->work_done, nullptr);
  pool->thread_count = thread_count;
  int failed = 0;
  for (int t = 0; t < thread_count && !failed; ++t) {
    thread_start* start = static_cast<thread_start*>(std::malloc(sizeof(thread_start)));
    if (start) *start = {pool, t};
    if (!start || pthread_create(&pool->threads[t], nullptr, worker_main, start) != 0) {
      std::free(start);
      std::fputs("creat thread failed.\n", stderr);
      failed = 1;
    } else {
      ++pool->started;
    }
  }
  if (failed) {
    vqtl_pool_stop(pool);
    return -1;
  }
  return 0;
}

int vqtl_pool_run(vqtl_pool* pool, const vqtl_slice* slice, uint32_t count,
                  const vqtl_pass_io* io) {
  pthread_mutex_lock(&pool->lock);
  pool->slice = slice;
  pool->filled = 0;
  pool->next_compute = 0;
  for (uint32_t s = 0; s < pool->slot_count; ++s) pool->slot_state[s] = kFree;
  pthread_mutex_unlock(&pool->lock);

  int result = 0;
  // The fill limit is written + slot_count: with 4 slots and 2 probes written, probes up to 5 may
  // be filled, and probe 5 reuses slot 1, whose probe 1 is already drained.
  uint32_t filled = 0;  // the calling thread's copy of pool->filled
  for (uint32_t written = 0; written < count; ++written) {
    // Keep every free slot filled with the next probes.
    while (result == 0 && filled < count && filled < written + pool->slot_count) {
      vqtl_probe_slot* slot = &pool->slots[filled % pool->slot_count];
      if (io->fill(io->context, filled, slot) != 0) {
        result = -1;
        break;
      }
      pthread_mutex_lock(&pool->lock);
      pool->slot_state[filled % pool->slot_count] = kReady;
      pool->filled = ++filled;
      pthread_cond_broadcast(&pool->work_ready);
      pthread_mutex_unlock(&pool->lock);
    }
    if (written >= filled) break;  // a failed fill left nothing more to wait for
    const uint32_t s = written % pool->slot_count;
    wait_done(pool, s);
    // After a failure the loop goes on waiting for the filled probes but neither fills nor drains
    // again, so the workers are idle when the pass returns.
    if (result == 0 && pool->slots[s].status != 0) result = -1;
    if (result == 0 && io->drain(io->context, written, &pool->slots[s]) != 0) result = -1;
    pthread_mutex_lock(&pool->lock);
    pool->slot_state[s] = kFree;
    pthread_mutex_unlock(&pool->lock);
  }
  return result;
}

int vqtl_pool_stop(vqtl_pool* pool) {
  int result = 0;
  if (pool->thread_count > 0) {
    pthread_mutex_lock(&pool->lock);
    pool->stop = 1;
    pthread_cond_broadcast(&pool->work_ready);
    pthread_mutex_unlock(&pool->lock);
    // Only threads that were really created are joined; after a partial start, `started` is below
    // thread_count.
    for (int t = 0; t < pool->started; ++t) {
      if (pthread_join(pool->threads[t], nullptr) != 0) {
        std::fputs("thread join failed.\n", stderr);
        result = -1;
      }
    }
    pthread_cond_destroy(&pool->work_done);
    pthread_cond_destroy(&pool->work_ready);
    pthread_mutex_destroy(&pool->lock);
  }
  std::free(pool->threads);
  std::free(pool->slot_state);
  pool->threads = nullptr;
  pool->slot_state = nullptr;
  pool->thread_count = pool->started = 0;
  return result;
}
