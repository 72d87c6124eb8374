// TCP keep-alive values per socket.
#pragma once

#include <winsock2.h>

struct tcp_keepalive {
  ULONG onoff;
  ULONG keepalivetime;      // milliseconds of idleness before the first probe
  ULONG keepaliveinterval;  // milliseconds between probes
};

#define SIO_KEEPALIVE_VALS _WSAIOW(IOC_VENDOR, 4)
