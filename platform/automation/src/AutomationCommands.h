// The requests of the automation socket, each turned into a reply and, for those that act on
// the UI, the action that follows it. UI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "UiSnapshot.h"
#include "control/Request.h"

namespace SOUI {
class SMessageBoxImpl;
class SMenu;
}  // namespace SOUI

namespace automation {

// The open file chooser (GetOpenFileNameW), waiting for its answer.
struct FileChooserWait {
  bool open = false;
  bool answered = false;
  bool chosen = false;  // false: cancelled
  std::u16string path;
};

struct CommandContext {
  const UiSnapshot& snapshot;
  const std::vector<SOUI::SMessageBoxImpl*>& boxes;  // the open ones, oldest first
  SOUI::SMenu* menu;                                 // the open one, or null
  bool testClock;
  FileChooserWait& chooser;
};

struct CommandOutcome {
  // {"ok":...} with the command's data, or the error.
  nlohmann::json reply;
  // Runs after the reply is queued; returns an error text that replaces the reply when it has
  // not gone out yet, or "" when the action went through.
  std::function<std::string()> action;
};

CommandOutcome RunCommand(control::Request& request, const CommandContext& context);

// One line of the socket: the command's outcome, whose reply carries the request's "id", or the
// error reply for a line that is no request. `request` is the line parsed (null when no request).
CommandOutcome ReadRequest(const std::string& line, const CommandContext& context, nlohmann::json& request);

}  // namespace automation
