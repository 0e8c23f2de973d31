// task_group.h — short tasks on threads of their own (report and immediate
// uploads); each ends by its own deadline, and the group joins them when it goes.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace travik {

class TaskGroup {
 public:
  ~TaskGroup() { Join(); }
  void Spawn(std::function<void()> fn) {
    std::lock_guard lk(mu_);
    Reap();
    auto done = std::make_shared<std::atomic<bool>>(false);
    tasks_.push_back({std::jthread([fn = std::move(fn), done] {
                        fn();
                        done->store(true);
                      }),
                      done});
  }
  void Join() {
    std::list<Entry> tasks;
    {
      std::lock_guard lk(mu_);
      tasks.swap(tasks_);
    }
    tasks.clear();  // joins
  }

 private:
  struct Entry {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void Reap() {
    for (auto it = tasks_.begin(); it != tasks_.end();) {
      it = it->done->load() ? tasks_.erase(it) : std::next(it);
    }
  }
  std::mutex mu_;
  std::list<Entry> tasks_;
};

}  // namespace travik
