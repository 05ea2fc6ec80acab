#include "zelmora/support/thread_pool.h"

#include <atomic>
#include <new>
#include <system_error>

namespace zelmora {

ThreadPool::ThreadPool(int threads) {
  // A thread the system cannot start (no memory for its stack, a process
  // limit) is left out: the pool works with the workers it has, none at
  // worst, and its users give the same results with fewer.
  for (int i = 1; i < threads; ++i) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void ThreadPool::submit(std::function<void()> task) {
  if (workers_.empty()) {
    task();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push(std::move(task));
  }
  wake_.notify_one();
}

void ThreadPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
      // Queued tasks are finished before the pool stops.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop();
    }
    task();
  }
}

void ThreadPool::for_blocks(std::size_t blocks, const std::function<void(std::size_t)>& fn) {
  if (blocks == 0) return;
  if (workers_.empty() || blocks == 1) {
    for (std::size_t b = 0; b < blocks; ++b) fn(b);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::mutex done_mutex;
  std::condition_variable done;
  std::size_t finished = 0;
  const std::size_t helpers = std::min(blocks - 1, workers_.size());
  auto take = [&] {
    for (std::size_t b; (b = next.fetch_add(1)) < blocks;) fn(b);
  };
  for (std::size_t i = 0; i < helpers; ++i) {
    submit([&] {
      take();
      std::lock_guard<std::mutex> lock(done_mutex);
      ++finished;
      done.notify_one();
    });
  }
  take();
  std::unique_lock<std::mutex> lock(done_mutex);
  done.wait(lock, [&] { return finished == helpers; });
}

RowBlock row_block(int rows, std::size_t blocks, std::size_t b) {
  const auto r = static_cast<std::size_t>(rows > 0 ? rows : 0);
  return {static_cast<int>(r * b / blocks), static_cast<int>(r * (b + 1) / blocks)};
}

}  // namespace zelmora
