// The registry of the classes a layout may name: windows by their element name, skins by theirs.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "SObject.h"

namespace SOUI {

struct SObjectInfo {
  std::u16string name;
  int type;
  bool operator<(const SObjectInfo& other) const {
    return type != other.type ? type < other.type : name < other.name;
  }
};

class SObjectFactory {
 public:
  virtual ~SObjectFactory() = default;
  virtual IObject* NewObject() const = 0;
  virtual LPCWSTR BaseClassName() const = 0;
  virtual SObjectInfo GetObjectInfo() const = 0;
  virtual SObjectFactory* Clone() const = 0;
};

template <class T>
class TplSObjectFactory : public SObjectFactory {
 public:
  IObject* NewObject() const override { return new T; }
  LPCWSTR BaseClassName() const override { return T::BaseClassName(); }
  SObjectInfo GetObjectInfo() const override { return SObjectInfo{T::GetClassName(), T::GetClassType()}; }
  SObjectFactory* Clone() const override { return new TplSObjectFactory; }
};

class SObjectFactoryMgr {
 public:
  // False when the class is registered already and `replace` is not set.
  bool RegisterFactory(const SObjectFactory& factory, bool replace = false);
  bool UnregisterFactory(const SObjectInfo& info);
  bool HasFactory(const SObjectInfo& info) const { return factories_.count(info) > 0; }
  // Null for a class that is not registered.
  IObject* CreateObject(const SObjectInfo& info) const;

 private:
  std::map<SObjectInfo, std::unique_ptr<SObjectFactory>> factories_;
};

}  // namespace SOUI
