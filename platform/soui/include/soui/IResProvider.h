// A source of the skin's resources, found by type and name without regard to letter case.
#pragma once

#include <string>

#include "IObjRef.h"
#include "SObject.h"

namespace SOUI {

struct IResProvider : IObjRef {
  virtual BOOL HasResource(const std::u16string& type, const std::u16string& name) = 0;
  // The resource's bytes; FALSE when it is missing or cannot be read.
  virtual BOOL GetRawBuffer(const std::u16string& type, const std::u16string& name, std::string& data) = 0;
};

}  // namespace SOUI
