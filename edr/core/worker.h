// worker.h — what a work pool drives: one run at a time, a name, and a terminate hook.
#pragma once

#include <string>

#include "edr/core/message_bus.h"
#include "edr/core/work_result.h"

namespace travik {

class Worker {
 public:
  virtual ~Worker() = default;
  virtual OptionalWorkResult DoWork(MessageBus& bus) = 0;
  virtual std::string Name() const = 0;
  // Called on the terminating thread, possibly while DoWork runs.
  virtual void OnTerminate() = 0;
};

}  // namespace travik
