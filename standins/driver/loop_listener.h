// A listener of the stand-in's loop: an owner-only socket whose connections the loop hands to
// `accept`, and which leaves the loop just before it closes.
#pragma once

#include <functional>
#include <string>

#include "event_loop.h"
#include "win32/posix_ops.h"

namespace kestrixd {

// Listens at the path with a socket of the type (made non-blocking, as the loop needs it); an
// empty listener when the path cannot be listened at or watched.
win32::posix::PrivateListener ListenOnLoop(EventLoop& loop, const std::string& path, int type,
                                           std::function<void()> accept);

}  // namespace kestrixd
