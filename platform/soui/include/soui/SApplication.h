// The kit's application object: resource providers, the UI definition, named ids, the registry
// of window and skin classes, and the UI thread's message loop.
#pragma once

#include <list>
#include <string>

#include <pugixml.hpp>

#include "CAutoRefPtr.h"
#include "IRender.h"
#include "IResProvider.h"
#include "ISkinObj.h"
#include "SNamedID.h"
#include "SObjectFactory.h"
#include "SSingleton.h"
#include "SUiDef.h"

namespace SOUI {

class SWindow;

// Registers the kit's own controls and skins. Extension classes (the web view, the tray icon,
// the radio-button variant, the GIF player and skins) are registered by the program.
class SObjectDefaultRegister {
 public:
  virtual ~SObjectDefaultRegister() = default;
  virtual void RegisterWindows(SObjectFactoryMgr& factories) const;
  virtual void RegisterSkins(SObjectFactoryMgr& factories) const;
};

class SApplication : public SSingleton<SApplication> {
 public:
  SApplication(IRenderFactory* renderFactory, HINSTANCE instance, const char16_t* hostClassName = u"SOUIHOST",
               const SObjectDefaultRegister& defaults = SObjectDefaultRegister());
  ~SApplication() override;

  // The provider added last is searched first. A non-empty `uidef` ("TYPE:name") loads the UI
  // definition from the resources; a missing one is logged.
  void AddResProvider(IResProvider* provider, const char16_t* uidef = u"uidef:xml_init");
  void RemoveResProvider(IResProvider* provider);
  // The kit's system resources "SYS_XML_SKIN", "SYS_XML_EDITMENU" and "SYS_XML_MSGBOX" (type
  // "XML") of a provider; the last one becomes the default message-box template. FALSE when
  // the provider holds none of them.
  BOOL LoadSystemNamedResource(IResProvider* provider);

  // A resource by "TYPE:name" or by name and type; types and names match without regard to case.
  BOOL LoadRawBuffer(const std::u16string& resId, std::string& data);
  BOOL LoadRawBuffer(const std::u16string& name, const std::u16string& type, std::string& data);
  BOOL LoadXmlDocument(pugi::xml_document& doc, const std::u16string& resId);
  BOOL LoadXmlDocument(pugi::xml_document& doc, const std::u16string& name, const std::u16string& type);
  // One reference for the caller, or null.
  IBitmap* LoadImage(const std::u16string& resId);

  void InitXmlNamedID(const SNamedID::NAMEDVALUE* table, int count, BOOL sorted);
  int NameToID(const char16_t* name) const { return namedIds_.NameToID(name); }

  bool RegisterObjFactory(const SObjectFactory& factory, bool replace = false);
  template <class T>
  bool RegisterWindowClass() {
    return RegisterObjFactory(TplSObjectFactory<T>());
  }
  template <class T>
  bool RegisterSkinClass() {
    return RegisterObjFactory(TplSObjectFactory<T>());
  }
  SObjectFactoryMgr& GetFactories() { return factories_; }
  // Null for a class that is not registered.
  SWindow* CreateWindowByName(const std::u16string& className) const;
  ISkinObj* CreateSkinByName(const std::u16string& className) const;

  SUiDef& GetUiDef() { return uiDef_; }
  IRenderFactory* GetRenderFactory() const { return renderFactory_; }
  HINSTANCE GetInstance() const { return instance_; }
  const std::u16string& GetHostClassName() const { return hostClassName_; }
  // The folder of the executable, without a trailing separator.
  std::u16string GetAppDir() const;

  // Runs the UI thread's message loop until the main window is destroyed (0) or the loop is
  // ended with a code: PostQuitMessage's, or EndDialog's of a dialog that is the main window.
  int Run(HWND mainWindow);
  // The main window of the loop that runs, or null.
  HWND GetMainWnd() const { return mainWindow_; }

 private:
  CAutoRefPtr<IRenderFactory> renderFactory_;
  HINSTANCE instance_;
  std::u16string hostClassName_;
  std::list<CAutoRefPtr<IResProvider>> providers_;
  SNamedID namedIds_;
  SObjectFactoryMgr factories_;
  SUiDef uiDef_;
  HWND mainWindow_ = nullptr;
};

// Splits "TYPE:name" at its first colon; false when there is none.
bool SplitResId(const std::u16string& resId, std::u16string& type, std::u16string& name);

}  // namespace SOUI
