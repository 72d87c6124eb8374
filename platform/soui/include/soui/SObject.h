// The kit's object interface: what every window, skin and event answers about its class, and how
// it takes its attributes from a layout.
#pragma once

#include <string>

#include <pugixml.hpp>
#include <windows.h>

#include "SString.h"

namespace SOUI {

enum ObjectType { OT_NULL = 0, OT_WINDOW = 1, OT_SKIN = 2 };

struct IObject {
  virtual ~IObject() = default;
  // True for the object's own class name and for the names of the classes it derives from.
  virtual BOOL IsClass(LPCWSTR className) const = 0;
  virtual LPCWSTR GetObjectClass() const = 0;
  virtual int GetObjectType() const = 0;
  virtual int GetID() const = 0;
  virtual LPCWSTR GetName() const = 0;
  virtual BOOL InitFromXml(pugi::xml_node node) = 0;
  // S_OK when the attribute was understood, S_FALSE when it was only stored.
  virtual HRESULT SetAttribute(const std::u16string& name, const std::u16string& value, BOOL loading) = 0;
};

template <class Interface>
class SObjectImpl : public Interface {
 public:
  static LPCWSTR GetClassName() { return u"object"; }
  static int GetClassType() { return OT_NULL; }
  BOOL IsClass(LPCWSTR className) const override { return StrCompare(className, GetClassName()) == 0; }
  LPCWSTR GetObjectClass() const override { return GetClassName(); }
  int GetObjectType() const override { return GetClassType(); }
  int GetID() const override { return 0; }
  LPCWSTR GetName() const override { return u""; }
  BOOL InitFromXml(pugi::xml_node node) override {
    for (auto attribute : node.attributes())
      SetAttribute(S_CA2W(attribute.name(), CP_UTF8), S_CA2W(attribute.value(), CP_UTF8), TRUE);
    return TRUE;
  }
  HRESULT SetAttribute(const std::u16string&, const std::u16string&, BOOL) override { return S_FALSE; }
};

// Class identity of a kit class: its name in layouts, the class it derives from, and the class
// test that answers for both.
#define SOUI_CLASS_NAME(theclass, baseclass, classname)                                            \
 public:                                                                                           \
  static LPCWSTR GetClassName() { return classname; }                                              \
  static LPCWSTR BaseClassName() { return baseclass::GetClassName(); }                             \
  static int GetClassType() { return baseclass::GetClassType(); }                                  \
  LPCWSTR GetObjectClass() const override { return classname; }                                    \
  int GetObjectType() const override { return GetClassType(); }                                    \
  BOOL IsClass(LPCWSTR name) const override {                                                      \
    return ::SOUI::StrCompare(name, classname) == 0 || baseclass::IsClass(name);                   \
  }

// The object of a given class, or null when it is of another one.
template <class T>
T* sobj_cast(IObject* object) {
  return object && object->IsClass(T::GetClassName()) ? static_cast<T*>(object) : nullptr;
}

}  // namespace SOUI
