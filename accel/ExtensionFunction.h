// The Winsock extension functions are reached through a socket by their published GUIDs.
#pragma once

#include <mswsock.h>
#include <winsock2.h>

template <class Function>
bool FetchExtensionFunction(SOCKET socket, GUID id, Function& function) {
  function = nullptr;
  DWORD bytes = 0;
  return WSAIoctl(socket, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function, sizeof function, &bytes,
                  nullptr, nullptr) == 0 &&
         function != nullptr;
}
