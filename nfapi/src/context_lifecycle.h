// Creating and deleting contexts: under the global lock, with their data from the block pool.
#pragma once

#include "contexts.h"

namespace nfapi {

// A new context holding the record, last active now; none when the id is taken or memory is short.
TcpContext* CreateTcpContext(ULONGLONG id, const TcpConnInfo* info);
UdpContext* CreateUdpContext(ULONGLONG id, const UdpConnInfo* info);
// Frees all four lists' chunks, removes the context from its table and list, frees it.
void DeleteTcpContext(TcpContext* context);
void DeleteUdpContext(UdpContext* context);

}  // namespace nfapi
