// A small pool of worker threads for the parts of a run that can be split
// without changing a result: each task writes only its own outputs, and the
// caller combines them in a fixed order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace zelmora {

class ThreadPool {
 public:
  // A pool of threads - 1 workers (none for 1 or less; fewer when the system
  // cannot start them all): the caller's thread takes part in for_blocks.
  explicit ThreadPool(int threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Threads that take part in for_blocks, the caller's included.
  int threads() const { return static_cast<int>(workers_.size()) + 1; }
  int workers() const { return static_cast<int>(workers_.size()); }

  // Queues a task for a worker. The task must not throw. Without workers it
  // runs at once on the caller's thread.
  void submit(std::function<void()> task);

  // Calls fn(b) for every b in [0, blocks), on the workers and the caller,
  // and returns when every call has returned. fn must not throw.
  void for_blocks(std::size_t blocks, const std::function<void(std::size_t)>& fn);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::queue<std::function<void()>> tasks_;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

// Row blocks of a rows-row grid for count threads: [begin, end) of block b
// of blocks. The blocks cover every row once, in order.
struct RowBlock {
  int begin;
  int end;
};
RowBlock row_block(int rows, std::size_t blocks, std::size_t b);

}  // namespace zelmora
