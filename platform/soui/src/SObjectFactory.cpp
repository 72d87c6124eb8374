/*
 * Keeps one factory per object info and creates objects through them. Registering stores a clone
 * of the given factory, so the caller keeps its own.
 */
#include "soui/SObjectFactory.h"

namespace SOUI {

bool SObjectFactoryMgr::RegisterFactory(const SObjectFactory& factory, bool replace) {
  SObjectInfo info = factory.GetObjectInfo();
  auto found = factories_.find(info);
  // A second factory for the same info is refused unless replace is set, which destroys the old
  // clone.
  if (found != factories_.end() && !replace) return false;
  factories_[info].reset(factory.Clone());
  return true;
}

bool SObjectFactoryMgr::UnregisterFactory(const SObjectInfo& info) { return factories_.erase(info) > 0; }

IObject* SObjectFactoryMgr::CreateObject(const SObjectInfo& info) const {
  auto found = factories_.find(info);
  // An unknown info gives nullptr.
  return found == factories_.end() ? nullptr : found->second->NewObject();
}

}  // namespace SOUI
