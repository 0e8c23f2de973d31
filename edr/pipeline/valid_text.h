// valid_text.h — makes every text field of a message valid UTF-8, so that an
// event filled from host data can always be encoded, queued and uploaded.
#pragma once

#include <google/protobuf/message.h>

namespace travik {

// Replaces invalid UTF-8 sequences in every set text field (not bytes fields),
// nested messages included, with U+FFFD. Returns the number of fields changed.
int MakeTextValid(google::protobuf::Message& message);

}  // namespace travik
