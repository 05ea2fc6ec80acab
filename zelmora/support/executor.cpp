#include "zelmora/support/executor.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>

namespace zelmora {

Executor::Executor(int threads) : threads_(std::max(threads, 1)) {
  // A thread the system cannot start (no memory for its stack, a process
  // limit) is left out: the executor works with the workers it has, none
  // at worst, and its users give the same results with fewer.
  for (int i = 0; i < threads && threads > 1; ++i) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
}

Executor::~Executor() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

int Executor::threads() const { return std::max(1, std::min(threads_, workers() + 1)); }

int Executor::lanes(int want) const { return std::clamp(want, 1, threads()); }

void Executor::submit(std::function<void()> task) const {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push(std::move(task));
  }
  wake_.notify_one();
}

void Executor::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
      // Queued tasks are finished before the executor stops.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop();
    }
    task();
  }
}

namespace {

// The blocks of one for_blocks call, shared with the helpers queued for it:
// a helper that starts after the caller has taken the last block finds the
// call closed and leaves at once.
struct BlockCall {
  std::atomic<std::size_t> next{0};
  std::size_t blocks = 0;
  const std::function<void(std::size_t)>* fn = nullptr;
  std::mutex mutex;
  std::condition_variable done;
  int active = 0;
  bool closed = false;

  void take() {
    for (std::size_t b; (b = next.fetch_add(1)) < blocks;) (*fn)(b);
  }
};

}  // namespace

void Executor::for_blocks(std::size_t blocks, int lanes,
                          const std::function<void(std::size_t)>& fn) const {
  if (blocks == 0) return;
  const std::size_t helpers =
      std::min({blocks - 1, static_cast<std::size_t>(std::max(lanes - 1, 0)), workers_.size()});
  if (helpers == 0) {
    for (std::size_t b = 0; b < blocks; ++b) fn(b);
    return;
  }
  auto call = std::make_shared<BlockCall>();
  call->blocks = blocks;
  call->fn = &fn;
  for (std::size_t i = 0; i < helpers; ++i) {
    submit([call] {
      {
        std::lock_guard<std::mutex> lock(call->mutex);
        if (call->closed) return;
        ++call->active;
      }
      call->take();
      std::lock_guard<std::mutex> lock(call->mutex);
      --call->active;
      call->done.notify_one();
    });
  }
  call->take();
  std::unique_lock<std::mutex> lock(call->mutex);
  call->closed = true;
  call->done.wait(lock, [&] { return call->active == 0; });
}

void Executor::Group::run(std::function<void()> task) {
  if (executor_.workers() == 0) {
    task();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++running_;
  }
  executor_.submit([this, task = std::move(task)] {
    task();
    std::lock_guard<std::mutex> lock(mutex_);
    --running_;
    done_.notify_all();
  });
}

void Executor::Group::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return running_ == 0; });
}

const Executor& one_thread() {
  // Without workers an executor keeps nothing that changes: one serves all.
  static const Executor alone(1);
  return alone;
}

RowBlock row_block(int rows, std::size_t blocks, std::size_t b) {
  const auto r = static_cast<std::size_t>(rows > 0 ? rows : 0);
  return {static_cast<int>(r * b / blocks), static_cast<int>(r * (b + 1) / blocks)};
}

}  // namespace zelmora
