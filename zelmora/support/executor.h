// The run's threads, made once from --threads and handed down to every
// stage that spreads its work: the class loop, the pre-scan's bands, the
// neighbour searches in ranges, the landscape sums, the ID image's text,
// the window and the GDAL module's writers. A stage asks for lanes and gets
// those the executor has free; each task writes only its own outputs, and
// the caller combines them in a fixed order, so that a result is the same
// on any number of threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace zelmora {

class Executor {
 public:
  // An executor for a run of threads threads: as many workers (fewer when
  // the system cannot start them all; none for 1 or less).
  explicit Executor(int threads);
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // The run's threads as the executor has them: at least 1, at most the
  // workers it started and the caller.
  int threads() const;
  int workers() const { return static_cast<int>(workers_.size()); }
  // The lanes a stage that wants want gets: want within [1, threads()].
  int lanes(int want) const;

  // Calls fn(b) for every b in [0, blocks) on at most lanes threads at once,
  // the caller's among them, and returns when every call has returned. The
  // caller takes blocks itself until none is left and waits only for the
  // workers that had started, so that a stage running on a worker may call
  // it too (it then runs on the workers that are free). fn must not throw.
  void for_blocks(std::size_t blocks, int lanes, const std::function<void(std::size_t)>& fn) const;

  // Long tasks on the workers, each on a thread of its own as one comes
  // free; the group's end waits for those it started. Without workers a
  // task runs at once on the caller's thread. A task must not throw.
  class Group {
   public:
    explicit Group(const Executor& executor) : executor_(executor) {}
    ~Group() { wait(); }
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;
    void run(std::function<void()> task);
    void wait();

   private:
    const Executor& executor_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::size_t running_ = 0;
  };

 private:
  void submit(std::function<void()> task) const;
  void work();

  int threads_ = 1;
  mutable std::mutex mutex_;
  mutable std::condition_variable wake_;
  mutable std::queue<std::function<void()>> tasks_;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

// An executor without workers, for a stage run alone: every call on the
// caller's thread.
const Executor& one_thread();

// Row blocks of a rows-row grid for count threads: [begin, end) of block b
// of blocks. The blocks cover every row once, in order.
struct RowBlock {
  int begin;
  int end;
};
RowBlock row_block(int rows, std::size_t blocks, std::size_t b);

}  // namespace zelmora
