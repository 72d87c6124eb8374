/*
 * Holds the application's shared services: the window and skin factories, the resource providers,
 * the UI definition, the named IDs and the render factory. Resources are looked up by type and
 * name through the providers, newest first. They can be loaded as raw bytes, as XML documents or
 * as decoded images. Run drives the thread's message loop for a main window and returns the quit
 * code.
 */
#include "soui/SApplication.h"

#include <algorithm>

#include "soui/SAnimateImgWnd.h"
#include "soui/SButton.h"
#include "soui/SCheckBox.h"
#include "soui/SComboView.h"
#include "soui/SEdit.h"
#include "soui/SImageButton.h"
#include "soui/SImageWnd.h"
#include "soui/SLink.h"
#include "soui/SListView.h"
#include "soui/SLog.h"
#include "soui/SMessageBoxImpl.h"
#include "soui/SMessageLoop.h"
#include "soui/SRadioBox.h"
#include "soui/SStatic.h"
#include "soui/STabCtrl.h"
#include "soui/STileView.h"

namespace SOUI {

// Splits at the first colon. Example: "png:logo" gives type png and name logo. A resId without a
// colon fails and leaves both outputs untouched.
bool SplitResId(const std::u16string& resId, std::u16string& type, std::u16string& name) {
  size_t colon = resId.find(u':');
  if (colon == std::u16string::npos) return false;
  type = resId.substr(0, colon);
  name = resId.substr(colon + 1);
  return true;
}

void SObjectDefaultRegister::RegisterWindows(SObjectFactoryMgr& factories) const {
  factories.RegisterFactory(TplSObjectFactory<SWindow>());
  factories.RegisterFactory(TplSObjectFactory<SStatic>());
  factories.RegisterFactory(TplSObjectFactory<SLink>());
  factories.RegisterFactory(TplSObjectFactory<SImageWnd>());
  factories.RegisterFactory(TplSObjectFactory<SButton>());
  factories.RegisterFactory(TplSObjectFactory<SImageButton>());
  factories.RegisterFactory(TplSObjectFactory<SCheckBox>());
  factories.RegisterFactory(TplSObjectFactory<SRadioBox>());
  factories.RegisterFactory(TplSObjectFactory<SEdit>());
  factories.RegisterFactory(TplSObjectFactory<STabCtrl>());
  factories.RegisterFactory(TplSObjectFactory<STabPage>());
  factories.RegisterFactory(TplSObjectFactory<SListView>());
  factories.RegisterFactory(TplSObjectFactory<STileView>());
  factories.RegisterFactory(TplSObjectFactory<SComboView>());
  factories.RegisterFactory(TplSObjectFactory<SAnimateImgWnd>());
}

void SObjectDefaultRegister::RegisterSkins(SObjectFactoryMgr& factories) const {
  factories.RegisterFactory(TplSObjectFactory<SSkinImgList>());
}

SApplication::SApplication(IRenderFactory* renderFactory, HINSTANCE instance, const char16_t* hostClassName,
                           const SObjectDefaultRegister& defaults)
    : renderFactory_(renderFactory), instance_(instance), hostClassName_(hostClassName ? hostClassName : u"") {
  // Built-in classes are registered at construction, before any layout can create windows or skins
  // by name.
  defaults.RegisterWindows(factories_);
  defaults.RegisterSkins(factories_);
}

SApplication::~SApplication() = default;

void SApplication::AddResProvider(IResProvider* provider, const char16_t* uidef) {
  if (!provider) return;
  // Providers added later are searched first, so they override earlier ones for the same resource.
  providers_.emplace_front(provider);
  // The provider stays registered even when no UI definition is given or the definition fails to
  // load. A failure is only logged.
  if (!uidef || !*uidef) return;
  pugi::xml_document doc;
  if (!LoadXmlDocument(doc, uidef) || !uiDef_.Load(doc.document_element(), *this))
    SLOGFMTE("UI definition %s not loaded", S_CW2A(uidef, CP_UTF8).c_str());
}

void SApplication::RemoveResProvider(IResProvider* provider) {
  // Removes every entry holding this provider, including duplicates.
  providers_.remove_if([&](const CAutoRefPtr<IResProvider>& p) { return p.get() == provider; });
}

BOOL SApplication::LoadSystemNamedResource(IResProvider* provider) {
  if (!provider) return FALSE;
  BOOL any = FALSE;
  // Each system resource is optional. The result is TRUE when any of the three was found, even if
  // none of them parsed.
  for (const char16_t* name : {u"SYS_XML_SKIN", u"SYS_XML_EDITMENU", u"SYS_XML_MSGBOX"}) {
    std::string data;
    if (!provider->GetRawBuffer(u"XML", name, data)) continue;
    any = TRUE;
    pugi::xml_document doc;
    if (!doc.load_buffer(data.data(), data.size())) continue;
    if (std::u16string(name) == u"SYS_XML_SKIN") {
      uiDef_.Load(doc.document_element(), *this);
    } else if (std::u16string(name) == u"SYS_XML_MSGBOX") {
      // The message box template is the document's SOUI element.
      SMessageBoxImpl::SetMsgTemplate(doc.child("SOUI"));
    }
  }
  return any;
}

BOOL SApplication::LoadRawBuffer(const std::u16string& name, const std::u16string& type, std::string& data) {
  // The first provider that claims the resource answers. If its read fails, later providers are
  // not tried.
  for (auto& provider : providers_)
    if (provider->HasResource(type, name)) return provider->GetRawBuffer(type, name, data);
  return FALSE;
}

BOOL SApplication::LoadRawBuffer(const std::u16string& resId, std::string& data) {
  std::u16string type, name;
  // A resId has the form type:name. Note that this overload takes name before type.
  return SplitResId(resId, type, name) && LoadRawBuffer(name, type, data);
}

BOOL SApplication::LoadXmlDocument(pugi::xml_document& doc, const std::u16string& name, const std::u16string& type) {
  std::string data;
  if (!LoadRawBuffer(name, type, data)) return FALSE;
  pugi::xml_parse_result parsed = doc.load_buffer(data.data(), data.size());
  if (!parsed) {
    // Parse errors are logged with the type, the name and pugixml's description.
    SLOGFMTE("%s:%s is no XML: %s", S_CW2A(type, CP_UTF8).c_str(), S_CW2A(name, CP_UTF8).c_str(),
             parsed.description());
    return FALSE;
  }
  return TRUE;
}

BOOL SApplication::LoadXmlDocument(pugi::xml_document& doc, const std::u16string& resId) {
  std::u16string type, name;
  return SplitResId(resId, type, name) && LoadXmlDocument(doc, name, type);
}

IBitmap* SApplication::LoadImage(const std::u16string& resId) {
  std::string data;
  IImgDecoderFactory* decoder = renderFactory_ ? renderFactory_->GetImgDecoderFactory() : nullptr;
  // Returns null when there is no render factory, no decoder or no such resource. Otherwise the
  // decoder's result is returned as is.
  if (!decoder || !LoadRawBuffer(resId, data)) return nullptr;
  return decoder->DecodeMemory(data.data(), data.size());
}

void SApplication::InitXmlNamedID(const SNamedID::NAMEDVALUE* table, int count, BOOL sorted) {
  namedIds_.Init(table, count, sorted);
}

bool SApplication::RegisterObjFactory(const SObjectFactory& factory, bool replace) {
  return factories_.RegisterFactory(factory, replace);
}

SWindow* SApplication::CreateWindowByName(const std::u16string& className) const {
  return static_cast<SWindow*>(factories_.CreateObject(SObjectInfo{className, OT_WINDOW}));
}

ISkinObj* SApplication::CreateSkinByName(const std::u16string& className) const {
  return static_cast<ISkinObj*>(factories_.CreateObject(SObjectInfo{className, OT_SKIN}));
}

std::u16string SApplication::GetAppDir() const {
  WCHAR path[MAX_PATH * 4] = {};
  // The returned length excludes the terminator, so the string holds exactly the path.
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  std::u16string full(path, length);
  size_t slash = full.find_last_of(u"/\\");
  // Cuts at the last slash or backslash, so both separators work. A path without either is
  // returned whole.
  return slash == std::u16string::npos ? full : full.substr(0, slash);
}

int SApplication::Run(HWND mainWindow) {
  // Saves the outer main window so that a nested Run restores it on return.
  HWND outer = mainWindow_;
  mainWindow_ = mainWindow;
  SMessageLoop& loop = SMessageLoop::ForCurrentThread();
  loop.RunUntil([&] { return !::IsWindow(mainWindow); });
  mainWindow_ = outer;
  int code = 0;
  // Loops until the main window no longer exists. The result is the posted quit code if the loop
  // holds one, otherwise 0.
  loop.TakeQuit(code);
  return code;
}

}  // namespace SOUI
