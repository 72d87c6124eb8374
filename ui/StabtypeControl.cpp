/*
 * Builds the control's children from the "tabtype_control" layout when the control is created,
 * then empties "con" so the row starts with no tabs. AddTab creates each tab's radio inside "con"
 * from one of two templates and subscribes its command to OnTabClick. OnTabClick reads the tab's
 * id back from the radio's name and fires EventTabtypeControl from the control. The constructor
 * registers that event so owners can subscribe to it.
 */
#include "StabtypeControl.h"

#include "RadioTemplate.h"
#include "soui/SApplication.h"

namespace SOUI {
namespace {

// The tab's layout. Each has the fields id, tip, name (the id again) and text (the tip again).
const char16_t kCheckedTab[] =
    u"<radio2 id=\"%d\" \t\t\t\tsize=\"-1, -1\" \t\t\t\tcursor=\"hand\" checked=\"1\" colorText=\"#ffffff88\" colorTextPush=\"#1ECE9C\"\t\t\t\talign=\"center\"\t\t\t\tcursor=\"hand\"\t\t\t\textend=\"0,0,0,0\" \t\t\t\tfont=\"face:微软雅黑, size : 6\" \t\t\t\ttip=\"%s\" \t\t\t\tlayout_gravity=\"right\"\t\t\t\tanimate=\"1\" \t\t\t\tskin=\"2133\" \t\t\t\tweight = \"1\" \t\t\t\tname=\"%d\"> \t\t\t\t%s</radio2>";
const char16_t kUncheckedTab[] =
    u"<radio2 id=\"%d\" \t\t\t\tsize=\"-1, -1\" \t\t\t\tcursor=\"hand\" colorText=\"#ffffff88\" colorTextPush=\"#1ECE9C\"\t\t\t\talign=\"center\"\t\t\t\tlayout_gravity=\"right\"\t\t\t\tcursor=\"hand\"\t\t\t\textend=\"0,0,0,0\" \t\t\t\tfont=\"face:微软雅黑, size : 6\" \t\t\t\ttip=\"%s\" \t\t\t\tanimate=\"1\" \t\t\t\tskin=\"2133\" \t\t\t\tweight = \"1\" \t\t\t\tname=\"%d\"> \t\t\t\t%s</radio2>";

}  // namespace

StabtypeControl::StabtypeControl() {
  GetEventSet()->addEvent(EventTabtypeControl::EventID, EventTabtypeControl::GetClassName());
}

HRESULT StabtypeControl::ReloadLayout() {
  SApplication* app = SApplication::getSingletonPtr();
  pugi::xml_document doc;
  // E_FAIL also covers a missing application singleton, before any child is made.
  if (!app || !app->LoadXmlDocument(doc, u"tabtype_control", u"LAYOUT")) return E_FAIL;
  pugi::xml_node root = doc.child("tabtypecontrol");
  if (root.empty()) return E_FAIL;
  CreateChildren(root);
  // Whatever the layout put in "con" is destroyed, last child first, so only tabs added later
  // remain.
  if (SWindow* holder = FindChildByName(u"con"))
    while (!holder->GetChildren().empty()) holder->DestroyChild(holder->GetChildren().back());
  return S_OK;
}

BOOL StabtypeControl::ProcessSwndMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message != WM_CREATE) return SWindow::ProcessSwndMessage(message, wParam, lParam, result);
  // WM_CREATE is answered here with the reload's HRESULT and is not passed to the base class.
  result = ReloadLayout();
  return TRUE;
}

void StabtypeControl::AddTab(int id, const std::u16string& tip, bool checked) {
  SWindow* holder = FindChildByName(u"con");
  if (!holder) return;
  holder->CreateChildren(FormatRadioTemplate(checked ? kCheckedTab : kUncheckedTab, id, tip));
  // The new radio is found by its name, the id in decimal, so that its command can be subscribed.
  if (SWindow* tab = holder->FindChildByName(S_CA2W(std::to_string(id), CP_UTF8)))
    tab->GetEventSet()->subscribeEvent(EventCmd::EventID, Subscriber(&StabtypeControl::OnTabClick, this));
}

bool StabtypeControl::OnTabClick(EventArgs* args) {
  SWindow* tab = sobj_cast<SWindow>(args->sender);
  SStackEvent<EventTabtypeControl> clicked(this);
  // The id comes from the name, so a tab named "12" gives tabId 12; a sender that is not a window
  // gives 0.
  clicked.tabId = tab ? StrToInt(tab->GetName()) : 0;
  FireEvent(clicked);
  return true;
}

}  // namespace SOUI
