/*
 * Turns each parsed socket request into a CommandOutcome through a name-to-handler table. Each
 * handler checks everything it can at once and fails with a Refused reply. Handlers that act on
 * the UI reply Ok at once and return the act as a lambda that captures the found host, the control
 * and copies of the arguments, so the server can send the reply first when the act opens a box,
 * menu or chooser. The query commands, answer, menu, choose-file and screenshot do their work
 * inside the handler and carry no action.
 */
#include "AutomationCommands.h"

#include "control/CommandTable.h"
#include "control/Replies.h"

#include "automation/Typing.h"
#include "soui/SComboView.h"
#include "soui/SControlClick.h"
#include "soui/SHostWnd.h"
#include "soui/SItemViewBase.h"
#include "soui/SMenu.h"
#include "soui/SMessageBoxImpl.h"
#include "soui/SMessageLoop.h"
#include "soui/SRenderFactory_Cairo.h"
#include "soui/SWkeWebkit.h"
#include "win32/testing.h"

namespace automation {
namespace {

using nlohmann::json;

const char kTakesNoTyping[] = "the control takes no typing";

// A refusal never carries an action, so the server sends it at once.
CommandOutcome Fail(const std::string& error) { return {control::Refused(error), nullptr}; }
CommandOutcome Done(json data = json::object()) { return {control::Ok(std::move(data)), nullptr}; }

// The answer of a box by its name ("IDOK") or its number.
bool ButtonId(const json& value, int& id) {
  // Any integer is taken as it is; Answer then checks it against the box's own buttons.
  if (value.is_number_integer()) {
    id = value.get<int>();
    return true;
  }
  if (!value.is_string()) return false;
  // Only these seven names are known; any other text fails.
  static const std::pair<const char*, int> kNames[] = {{"IDOK", IDOK},     {"IDCANCEL", IDCANCEL}, {"IDABORT", IDABORT},
                                                       {"IDRETRY", IDRETRY}, {"IDIGNORE", IDIGNORE}, {"IDYES", IDYES},
                                                       {"IDNO", IDNO}};
  for (const auto& [name, number] : kNames)
    if (value.get<std::string>() == name) {
      id = number;
      return true;
    }
  return false;
}

// The window of the request's "window" and, with `controlKey`, its control of that name.
struct Target {
  SOUI::SHostWnd* host = nullptr;
  SOUI::SWindow* control = nullptr;
  std::string error;
};

// Returns with host and control both null when "window" is missing or no window of that layout is
// open; with a null controlKey only the host is looked up. A missing control keeps the host set
// and the text in `error`, so each caller tests the field it needs.
Target FindTarget(control::Request& request, const CommandContext& context, const char* controlKey) {
  Target target;
  std::string layout, name;
  if (!request.Text("window", layout)) return {nullptr, nullptr, "\"window\" (a layout name) is required"};
  target.host = context.snapshot.FindWindow(layout);
  if (!target.host) return {nullptr, nullptr, "no open window " + layout};
  if (!controlKey) return target;
  if (!request.Text(controlKey, name)) return {nullptr, nullptr, std::string("\"") + controlKey + "\" is required"};
  target.control = target.host->FindChildByName(Utf16(name));
  if (!target.control) target.error = "no control " + name + " in " + layout;
  return target;
}

CommandOutcome Windows(control::Request&, const CommandContext& context) {
  // The chooser is listed only while it is open and choose-file has not yet answered it.
  return Done(context.snapshot.Windows(context.menu, context.chooser.open && !context.chooser.answered));
}

CommandOutcome Tree(control::Request& request, const CommandContext& context) {
  Target target = FindTarget(request, context, nullptr);
  if (!target.host) return Fail(target.error);
  return Done({{"layout", context.snapshot.LayoutName(*target.host)}, {"tree", UiSnapshot::Control(*target.host, -1)}});
}

CommandOutcome Get(control::Request& request, const CommandContext& context) {
  Target target = FindTarget(request, context, "name");
  if (!target.control) return Fail(target.error);
  json control = UiSnapshot::Control(*target.control, 0);
  control["attributes"] = UiSnapshot::Attributes(*target.control);
  return Done({{"control", control}});
}

CommandOutcome Click(control::Request& request, const CommandContext& context) {
  Target target = FindTarget(request, context, "name");
  if (!target.control) return Fail(target.error);
  SOUI::SHostWnd* host = target.host;
  SOUI::SWindow* control = target.control;
  // The click runs in the action: a hidden, disabled or covered control turns the Ok into a
  // refusal, unless a box or menu the click opened has already sent the Ok.
  return {control::Ok(), [host, control] {
            return SOUI::ClickControl(*host, control) ? std::string() : "the control is hidden, disabled or covered";
          }};
}

CommandOutcome Type(control::Request& request, const CommandContext& context) {
  std::string text;
  // "text" is checked before the window and the control are looked up.
  if (!request.Text("text", text)) return Fail("\"text\" is required");
  Target target = FindTarget(request, context, "name");
  if (!target.control) return Fail(target.error);
  // Typing starts with a click for the focus: a control that takes no typing is not clicked.
  if (!target.control->TakesText()) return Fail(kTakesNoTyping);
  SOUI::SHostWnd* host = target.host;
  SOUI::SWindow* control = target.control;
  // The text is converted to UTF-16 once and moved into the action; every failure of TypeText is
  // reported with the same takes-no-typing text.
  return {control::Ok(), [host, control, wide = Utf16(text)] {
            return TypeText(*host, control, wide) ? std::string() : kTakesNoTyping;
          }};
}

CommandOutcome ClickItem(control::Request& request, const CommandContext& context) {
  long long index = -1;
  if (!request.Integer("index", index)) return Fail("\"index\" is required");
  Target target = FindTarget(request, context, "list");
  if (!target.control) return Fail(target.error);
  // Any SItemViewBase qualifies. The index is checked against the adapter's count here, and it is
  // not checked again when the action runs.
  auto* view = dynamic_cast<SOUI::SItemViewBase*>(target.control);
  if (!view) return Fail("the control is no list or tile view");
  SOUI::ILvAdapter* adapter = view->GetAdapter();
  if (!adapter || index < 0 || index >= adapter->GetItemCount()) return Fail("no item " + std::to_string(index));
  std::string name;
  // "name" is optional: when it is absent, the item's panel itself is clicked.
  request.Text("name", name);
  SOUI::SHostWnd* host = target.host;
  int item = static_cast<int>(index);
  return {control::Ok(), [host, view, item, name = Utf16(name)]() -> std::string {
            // The item is scrolled into view before its panel is asked for.
            view->EnsureVisible(item);
            SOUI::SWindow* panel = view->GetItemPanel(item);
            if (!panel) return "the item has no panel";
            SOUI::SWindow* clicked = name.empty() ? panel : panel->FindChildByName(name);
            if (!clicked) return "no control " + Utf8(name) + " in the item";
            return SOUI::ClickControl(*host, clicked) ? std::string() : "the control is hidden, disabled or covered";
          }};
}

CommandOutcome Select(control::Request& request, const CommandContext& context) {
  long long index = -1;
  if (!request.Integer("index", index)) return Fail("\"index\" is required");
  Target target = FindTarget(request, context, "name");
  if (!target.control) return Fail(target.error);
  auto* combo = dynamic_cast<SOUI::SComboView*>(target.control);
  if (!combo) return Fail("the control is no combo box");
  SOUI::ILvAdapter* adapter = combo->GetListView()->GetAdapter();
  if (!adapter || index < 0 || index >= adapter->GetItemCount()) return Fail("no item " + std::to_string(index));
  // These checks run now, so a hidden or disabled combo box gets a refusal and no action at all.
  if (combo->IsDisabled(TRUE) || !combo->IsVisible(TRUE)) return Fail("the control is hidden or disabled");
  int item = static_cast<int>(index);
  // As the user does it: open the list, choose the item; the choice closes the list.
  return {control::Ok(), [combo, item]() -> std::string {
            combo->DropDown();
            combo->SetCurSel(item);
            // The list is closed here only when choosing the item left it open.
            if (combo->IsDroppedDown()) combo->CloseUp();
            return std::string();
          }};
}

CommandOutcome PageCall(control::Request& request, const CommandContext& context) {
  std::string function;
  if (!request.Text("function", function) || function.empty()) return Fail("\"function\" is required");
  std::vector<std::u16string> arguments;
  if (const json* args = request.Member("args")) {
    // A missing "args" means no arguments; a present one must be an array whose members are all
    // strings.
    if (!args->is_array()) return Fail("\"args\" must be a list of texts");
    for (const json& arg : *args) {
      if (!arg.is_string()) return Fail("\"args\" must be a list of texts");
      arguments.push_back(Utf16(arg.get<std::string>()));
    }
  }
  Target target = FindTarget(request, context, "name");
  if (!target.control) return Fail(target.error);
  auto* view = dynamic_cast<SOUI::SWkeWebkit*>(target.control);
  if (!view) return Fail("the control is no web view");
  auto run = SOUI::SWkeApi::Get().wkeRunPageFunction;
  if (!run || !view->GetWebView()) return Fail("the web engine cannot call page functions");
  wkeWebView page = view->GetWebView();
  // The strings are captured by copy, and the pointer array is built inside the action, so the
  // pointers point into the lambda's own copies for the whole call.
  return {control::Ok(), [run, page, function, arguments]() -> std::string {
            std::vector<const WCHAR*> pointers;
            for (const std::u16string& argument : arguments) pointers.push_back(argument.c_str());
            if (!run(page, function.c_str(), pointers.data(), static_cast<int>(pointers.size()), nullptr))
              return "no page function " + function + " is bound";
            return std::string();
          }};
}

CommandOutcome ChooseFile(control::Request& request, const CommandContext& context) {
  // Answered without an action: setting `answered` ends the wait that the server's file chooser
  // runs.
  if (!context.chooser.open || context.chooser.answered) return Fail("no file chooser is open");
  std::string path;
  // "cancel":true wins over any "path"; an empty path counts as no path.
  if (request.FlagOr("cancel", false)) {
    context.chooser.chosen = false;
  } else if (request.Text("path", path) && !path.empty()) {
    context.chooser.chosen = true;
    context.chooser.path = Utf16(path);
  } else {
    return Fail("\"path\" (a file) or \"cancel\":true is required");
  }
  context.chooser.answered = true;
  return Done();
}

CommandOutcome Answer(control::Request& request, const CommandContext& context) {
  if (context.boxes.empty()) return Fail("no message box is open");
  int id = 0;
  const json* result = request.Member("result");
  if (!result || !ButtonId(*result, id)) return Fail("\"result\" must be a button such as \"IDOK\"");
  // The newest box is the last one in `boxes`, which is kept oldest first.
  SOUI::SMessageBoxImpl* box = context.boxes.back();
  const auto& buttons = box->GetButtons();
  if (std::find(buttons.begin(), buttons.end(), id) == buttons.end()) return Fail("the box has no such button");
  // Answering only ends the box; the box leaves `boxes` later, through OnMessageBoxClosed.
  box->Answer(id);
  return Done();
}

CommandOutcome Menu(control::Request& request, const CommandContext& context) {
  if (!context.menu) return Fail("no menu is open");
  // "id" is the reply's, as in every request; the item has a key of its own.
  long long item = 0;
  if (!request.Integer("item", item)) return Fail("\"item\" is required");
  // Item 0 dismisses the menu instead of choosing an item.
  if (item == 0) {
    context.menu->Dismiss();
    return Done();
  }
  if (!context.menu->Choose(static_cast<UINT>(item))) return Fail("the menu has no such enabled item");
  return Done();
}

CommandOutcome Advance(control::Request& request, const CommandContext& context) {
  if (!context.testClock) return Fail("the program does not run on the test clock");
  long long ms = 0;
  if (!request.Integer("ms", ms) || ms < 0) return Fail("\"ms\" must be a count of milliseconds");
  // The reply's tick is computed before the action moves the clock: at tick 5000 with "ms" 250 it
  // reports 5250.
  return {control::Ok({{"tick", GetTickCount64() + static_cast<ULONGLONG>(ms)}}), [ms] {
            win32test::AdvanceClock(static_cast<ULONGLONG>(ms));
            // The timers now due fire before the reply goes out (or until one opens a box).
            SOUI::SMessageLoop::ForCurrentThread().RunPending();
            return std::string();
          }};
}

CommandOutcome Screenshot(control::Request& request, const CommandContext& context) {
  std::string path, error;
  if (!request.Text("path", path) || path.empty()) return Fail("\"path\" (a PNG file) is required");
  // Without "window" the whole screen is captured; with one, that window must be open and is
  // painted on its own.
  if (!request.Has("window")) {
    if (!SOUI::CaptureScreenToPng(path, error)) return Fail(error);
    return Done();
  }
  Target target = FindTarget(request, context, nullptr);
  if (!target.host) return Fail(target.error);
  if (!SOUI::PaintWindowToPng(*target.host, path, error)) return Fail(error);
  return Done();
}

}  // namespace

CommandOutcome RunCommand(control::Request& request, const CommandContext& context) {
  using Handler = CommandOutcome (*)(control::Request&, const CommandContext&);
  static const control::CommandTable<Handler> kCommands = {
      {"windows", Windows}, {"tree", Tree},         {"get", Get},       {"click", Click}, {"type", Type},
      {"click-item", ClickItem}, {"answer", Answer}, {"menu", Menu},     {"advance", Advance},
      {"screenshot", Screenshot}, {"select", Select},   {"page-call", PageCall}, {"choose-file", ChooseFile},
  };
  // An unknown or missing command gets the refusal text from request.Fault().
  const Handler* command = kCommands.Find(request);
  if (!command) return Fail(request.Fault());
  return (*command)(request, context);
}

CommandOutcome ReadRequest(const std::string& line, const CommandContext& context, json& request) {
  std::string fault;
  // A line that does not parse gets a refusal with no id, since there is no request to take one
  // from.
  if (!control::ParseRequest(line, request, fault)) return Fail(fault);
  control::Request fields(request);
  CommandOutcome outcome = RunCommand(fields, context);
  // The id is put on the immediate reply; the server puts it on again when an action's error
  // replaces that reply.
  if (request.contains("id")) outcome.reply["id"] = request["id"];
  return outcome;
}

}  // namespace automation
