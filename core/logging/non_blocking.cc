#include "core/logging/non_blocking.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zoral::logging {

struct NonBlockingWriter::State {
  std::unique_ptr<Sink> sink;
  size_t capacity;
  std::mutex mu;
  std::condition_variable wake;      // the writer thread waits here
  std::condition_variable progress;  // flushers and shutdown wait here
  std::deque<std::string> queue;
  uint64_t queued_total = 0;   // lines accepted so far
  uint64_t written_total = 0;  // lines written so far
  uint64_t flushed_total = 0;  // lines written and flushed so far
  uint64_t dropped = 0;
  bool stop = false;
  bool finished = false;
  std::thread thread;
};

namespace {

void run(const std::shared_ptr<NonBlockingWriter::State>& s);

}  // namespace

NonBlockingWriter::NonBlockingWriter(std::unique_ptr<Sink> sink, size_t capacity)
    : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
  state_->capacity = capacity;
  auto state = state_;
  state_->thread = std::thread([state] {
    pthread_setname_np(pthread_self(), "log writer");
    run(state);
  });
}

NonBlockingWriter::~NonBlockingWriter() { shutdown(); }

void NonBlockingWriter::write(std::string line) {
  {
    std::lock_guard lock(state_->mu);
    if (state_->stop || state_->queue.size() >= state_->capacity) {
      ++state_->dropped;
      return;
    }
    state_->queue.push_back(std::move(line));
    ++state_->queued_total;
  }
  state_->wake.notify_one();
}

bool NonBlockingWriter::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mu);
  uint64_t target = state_->queued_total;
  return state_->progress.wait_for(lock, timeout,
                                   [&] { return state_->flushed_total >= target || state_->finished; });
}

void NonBlockingWriter::shutdown() {
  std::unique_lock lock(state_->mu);
  if (!state_->thread.joinable()) return;
  state_->stop = true;
  state_->wake.notify_one();
  bool done = state_->progress.wait_for(lock, std::chrono::seconds(1), [&] { return state_->finished; });
  std::thread thread = std::move(state_->thread);
  lock.unlock();
  // A thread stuck on a slow destination keeps its own reference to the state.
  if (done) {
    thread.join();
  } else {
    thread.detach();
  }
}

uint64_t NonBlockingWriter::dropped() const {
  std::lock_guard lock(state_->mu);
  return state_->dropped;
}

namespace {

void run(const std::shared_ptr<NonBlockingWriter::State>& s) {
  std::unique_lock lock(s->mu);
  for (;;) {
    s->wake.wait(lock, [&] { return s->stop || !s->queue.empty(); });
    while (!s->queue.empty()) {
      std::deque<std::string> batch;
      batch.swap(s->queue);
      lock.unlock();
      for (const std::string& line : batch) s->sink->write(line);
      lock.lock();
      s->written_total += batch.size();
    }
    lock.unlock();
    s->sink->flush();
    lock.lock();
    s->flushed_total = s->written_total;
    s->progress.notify_all();
    if (s->stop && s->queue.empty()) {
      s->finished = true;
      s->progress.notify_all();
      return;
    }
  }
}

}  // namespace

}  // namespace zoral::logging
