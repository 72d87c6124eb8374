/*
 * Tears down a connection: any open socket closes, then every owned buffer and the lock go.
 */
#include "ProxyConnection.h"

namespace TcpProxy {

ProxyConnection::~ProxyConnection() {
  for (SocketSide* side : {&client, &server}) {
    if (side->socket != INVALID_SOCKET) closesocket(side->socket);
    FreeBuffers(side->pendingSends);
  }
  FreeBuffers(earlyData);
  DeleteCriticalSection(&lock);
}

}  // namespace TcpProxy
