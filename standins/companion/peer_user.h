// Who is at the other end of a loopback connection: the companion serves the user who runs it,
// as its other private endpoints do, and no other local user.
#pragma once

#include <sys/types.h>

namespace vozoviri {

// The user owning the socket at the other end of the accepted IPv4 TCP connection, as the
// kernel's socket diagnostics tell it; false when it cannot tell (the peer is gone already).
bool PeerUser(int fd, uid_t& uid);

// The peer's socket belongs to the companion's own user.
bool PeerIsOwnUser(int fd);

}  // namespace vozoviri
