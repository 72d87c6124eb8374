/*
 * Captures the sender's ID and name up front, as 0 and empty without a sender.
 */
#include "soui/EventArgs.h"

namespace SOUI {

EventArgs::EventArgs(IObject* sender)
    : sender(sender),
      idFrom(sender ? sender->GetID() : 0),
      nameFrom(sender ? sender->GetName() : u""),
      bubbleUp(TRUE),
      handled(0) {}

}  // namespace SOUI
