/*
 * Wraps a Curl member in a start-up object that CreateApiClient makes on the heap.
 */
#include "Curl.h"
#include "StartupParts.h"

namespace {

class CApiClientPart : public CStartupObject {
  Curl m_curl;
};

}  // namespace

std::unique_ptr<CStartupObject> CreateApiClient() { return std::make_unique<CApiClientPart>(); }
