// delayed.h — what the engine does with a host's table of held-back events:
// releases the waits an event's resource ends, expires waits and
// per-signature deadlines in the periodic upkeep, hands everything out when
// the host ends, and forgets signatures that no longer exist. Released events
// collect in `done` until the plugin framework takes them.
//
// All of it runs under the host context's lock; the table has none of its own.
#pragma once

#include "core/delayed/records.h"

namespace zoral::delayed {

using types::SystemTime;

// The per-event step of the helper plugin "delayed": releases the resources
// the event shows, in order. True when the event's kind is one that releases
// (or, for PcStart, empties the blacklist).
bool on_event(Delayed& table, const Event& event);

// Releases everything that waits for `resource` into `done`.
void resolve(Delayed& table, const Event& event, const DelayReason& resource);

// Hands out every held event because the host ended (HostShutdown, HostLost;
// any other reason does nothing). A shutdown also empties the waits and counts.
void flush(Delayed& table, const TriggerReason& reason);

// The table's part of the host context's periodic upkeep.
void update(Delayed& table, SystemTime now);

// One held event of the signature left `pending`.
void decrement_counter(Delayed& table, const std::string& name);

// Removes a signature that no longer exists from every wait.
void forget_signature(Delayed& table, const std::string& name);

// The released events, taken whole; `done` is left empty.
Done take_done(Delayed& table);

}  // namespace zoral::delayed
