/*
 * Runs the automation socket's requests on the UI thread and ties the kit's popups to them. Lines
 * from LineSocketServer are posted to an SUiThreadQueue, and Handle turns each line into a reply.
 * While a request's action runs, its reply is held in `pending`. When that action opens a message
 * box, a menu, a modal dialog or the file chooser, FlushPending sends every held reply, so the
 * peer can answer the popup through a later request handled in the nested loop. The presenter
 * callbacks keep the open boxes and menu in State, and each command receives them in a
 * CommandContext.
 */
#include "automation/AutomationServer.h"

#include <algorithm>

#include <commdlg.h>

#include "AutomationCommands.h"
#include "LineSocketServer.h"
#include "UiSnapshot.h"
#include "control/Replies.h"
#include "soui/SLog.h"
#include "soui/SMenu.h"
#include "soui/SMessageBoxImpl.h"
#include "soui/SMessageLoop.h"
#include "soui/SUiThreadQueue.h"

namespace automation {

struct AutomationServer::State {
  // A reply held while its request's action runs; the serial tells it apart from replies of
  // requests handled in nested loops meanwhile.
  struct PendingReply {
    unsigned serial;
    std::shared_ptr<LineConnection> connection;
    nlohmann::json reply;
  };

  explicit State(const AutomationOptions& options) : options(options), snapshot(options.messageBoxLayout) {}

  void Handle(const std::shared_ptr<LineConnection>& connection, const std::string& line);
  // Sends the replies of the actions still running: a box or menu now waits for the driver.
  void FlushPending();
  // The file chooser: waits, running the UI thread's messages, for choose-file.
  bool ChooseFile(std::u16string& path);

  AutomationOptions options;
  UiSnapshot snapshot;
  std::vector<SOUI::SMessageBoxImpl*> boxes;
  SOUI::SMenu* menu = nullptr;
  FileChooserWait chooser;
  std::vector<PendingReply> pending;
  unsigned nextSerial = 1;
  std::unique_ptr<SOUI::SUiThreadQueue> queue;
  LineSocketServer server;
};

void AutomationServer::State::Handle(const std::shared_ptr<LineConnection>& connection, const std::string& line) {
  // A peer dropped for leaving its replies unread has its later requests go undone.
  if (!connection->IsOpen()) return;
  nlohmann::json request;
  CommandOutcome outcome = ReadRequest(line, CommandContext{snapshot, boxes, menu, options.testClock, chooser}, request);
  if (!outcome.action) {
    connection->Send(control::ReplyLine(outcome.reply));
    return;
  }
  unsigned serial = nextSerial++;
  // Queued before the action runs, because the action may open a popup whose FlushPending sends
  // this reply and removes it.
  pending.push_back(PendingReply{serial, connection, outcome.reply});
  std::string error = outcome.action();
  auto mine = std::find_if(pending.begin(), pending.end(), [&](const PendingReply& p) { return p.serial == serial; });
  // A reply no longer pending was already sent by a flush, so any error the action returned is
  // dropped.
  if (mine == pending.end()) return;
  if (!error.empty()) mine->reply = control::Refused(error);
  // Refused builds a fresh reply, so the request's id is put back on.
  if (request.contains("id")) mine->reply["id"] = request["id"];
  mine->connection->Send(control::ReplyLine(mine->reply));
  pending.erase(mine);
}

void AutomationServer::State::FlushPending() {
  for (auto& reply : pending) reply.connection->Send(control::ReplyLine(reply.reply));
  pending.clear();
}

bool AutomationServer::State::ChooseFile(std::u16string& path) {
  // One chooser at a time, as one modal dialog; a second (from a nested loop) is cancelled.
  if (chooser.open) return false;
  chooser = FileChooserWait{};
  chooser.open = true;
  SLOGFMTI("automation: file chooser waits for an answer");
  FlushPending();
  // The UI thread's messages, socket requests included, keep running here until the choose-file
  // command sets `answered`.
  SOUI::SMessageLoop::ForCurrentThread().RunUntil([this] { return chooser.answered; });
  bool chosen = chooser.chosen;
  path = chooser.path;
  // Reset so the next chooser starts unanswered and "windows" no longer lists this one.
  chooser = FileChooserWait{};
  SLOGFMTI("automation: file chooser %s", chosen ? "answered with a file" : "cancelled");
  return chosen;
}

AutomationServer::AutomationServer() = default;

AutomationServer::~AutomationServer() {
  if (!state_) return;
  // The server stops before the queue is destroyed, since its line callback posts to that queue.
  state_->server.Stop();
  win32::SetFileChooser(nullptr);
  if (SOUI::GetPopupPresenter() == this) SOUI::SetPopupPresenter(nullptr);
  state_->queue.reset();
}

bool AutomationServer::Start(const AutomationOptions& options, std::string& why) {
  if (state_) {
    why = "it is served already";
    return false;
  }
  auto state = std::make_unique<State>(options);
  state->queue = std::make_unique<SOUI::SUiThreadQueue>();
  // The raw pointer stays valid after `state` moves into state_, because moving a unique_ptr
  // leaves the object where it is; a failed start destroys the object together with `state`.
  State* raw = state.get();
  if (!state->queue->IsWindow()) {
    why = "the UI thread's queue cannot be made";
    return false;
  }
  bool serving = state->server.Start(
      options.socketPath,
      [raw](const std::shared_ptr<LineConnection>& connection, std::string line) {
        // Each line is posted to the UI thread's queue, so Handle runs there in the order the
        // lines arrive.
        raw->queue->Post([raw, connection, line = std::move(line)] { raw->Handle(connection, line); });
      },
      why);
  if (!serving) return false;
  state_ = std::move(state);
  SOUI::SetPopupPresenter(this);
  win32::SetFileChooser([raw](const OPENFILENAMEW&, std::u16string& path) { return raw->ChooseFile(path); });
  SLOGFMTI("automation: serving %s", options.socketPath.c_str());
  return true;
}

bool AutomationServer::PresentMessageBox(SOUI::SMessageBoxImpl& box) {
  SLOGFMTI("automation: message box [%s] \"%s\" waits for an answer", Utf8(box.GetCaption()).c_str(),
           Utf8(box.GetText()).c_str());
  // The box is recorded before the flush, so a peer reading its reply can already answer the box.
  state_->boxes.push_back(&box);
  state_->FlushPending();
  return true;
}

void AutomationServer::OnMessageBoxClosed(SOUI::SMessageBoxImpl& box, int result) {
  auto& boxes = state_->boxes;
  boxes.erase(std::remove(boxes.begin(), boxes.end(), &box), boxes.end());
  SLOGFMTI("automation: message box [%s] answered %d", Utf8(box.GetCaption()).c_str(), result);
}

bool AutomationServer::PresentMenu(SOUI::SMenu& menu) {
  state_->menu = &menu;
  state_->FlushPending();
  return true;
}

void AutomationServer::OnMenuClosed(SOUI::SMenu& menu, UINT) {
  // Cleared only when the closing menu is the recorded one, so the close of any other menu leaves
  // the record as it is.
  if (state_->menu == &menu) state_->menu = nullptr;
}

// A modal dialog runs its own loop, so the held replies go out before it starts.
void AutomationServer::OnModalDialogStarting(SOUI::SHostDialog&) { state_->FlushPending(); }

}  // namespace automation
