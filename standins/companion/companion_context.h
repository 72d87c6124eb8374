// What every session of the companion shares. All of it runs on the one I/O thread.
#pragma once

#include <boost/asio/io_context.hpp>

#include "knobs.h"
#include "request_log.h"
#include "traffic_meter.h"

namespace vozoviri {

struct CompanionContext {
  boost::asio::io_context& io;
  const Knobs& knobs;
  RequestLog& requests;
  TrafficMeter& meter;
};

}  // namespace vozoviri
