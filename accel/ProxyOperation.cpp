/*
 * Allocates and frees the owned copies that SendBuffer entries point to.
 */
#include "ProxyOperation.h"

#include <cstring>

namespace TcpProxy {

SendBuffer MakeBuffer(const char* data, ULONG length) {
  SendBuffer buffer{length, new CHAR[length]};
  // A null data only allocates length bytes, left uninitialised.
  if (data) std::memcpy(buffer.buf, data, length);
  return buffer;
}

void FreeBuffers(std::vector<SendBuffer>& buffers) {
  for (SendBuffer& buffer : buffers) delete[] buffer.buf;
  buffers.clear();
}

}  // namespace TcpProxy
