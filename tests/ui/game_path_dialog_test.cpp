// The game-path dialog in-process: the chooser's record, its answer in the edit, "ok" storing the
// path for the game only, and a close storing nothing.
#include <commdlg.h>

#include <gtest/gtest.h>

#include "CSetProcess.h"
#include "automation/Typing.h"
#include "dialog_test_support.h"
#include "soui/SControlClick.h"

namespace {

// What the chooser saw in the OPENFILENAMEW record. It is copied out so the checks can run after
// the dialog has closed.
struct SeenRecord {
  DWORD size = 0, flags = 0, maxFile = 0, maxFileTitle = 0;
  bool owned = false;
  std::u16string defaultExtension;
  std::vector<std::pair<std::u16string, std::u16string>> filter;
};

class GamePathDialog : public ::testing::Test {
 protected:
  // Game 5 is the one being edited, and game 9 also has a stored path. The tests check that game
  // 9's path stays as it was.
  void SetUp() override {
    GameInfo game;
    game.id = 5;
    game.name = u"游戏";
    dialog.SetGame(game);
    dialogs.app->SetGamePaths({{5, {5, u"/old/game.exe"}}, {9, {9, u"/other/game.exe"}}});
  }
  // The hook is cleared because its lambda captures this fixture, which does not outlive the test.
  void TearDown() override { win32::SetFileChooser(nullptr); }
  // The chooser answers with `path`, or cancels when it is empty.
  void Answer(std::u16string path) {
    // An empty path makes the hook return false, which the dialog takes as a cancel; chosen is
    // still set to the empty path.
    win32::SetFileChooser([this, path](const OPENFILENAMEW& record, std::u16string& chosen) {
      seen.size = record.lStructSize;
      seen.flags = record.Flags;
      seen.maxFile = record.nMaxFile;
      seen.maxFileTitle = record.nMaxFileTitle;
      // owned is true only when the record names this dialog's window as its owner.
      seen.owned = record.hwndOwner == dialog.m_hWnd;
      // A null default extension is recorded as an empty string.
      seen.defaultExtension = record.lpstrDefExt ? record.lpstrDefExt : u"";
      seen.filter = win32::FilterPairs(record);
      chosen = path;
      return !path.empty();
    });
  }
  SOUI::SWindow* Control(const char16_t* name) { return dialog.FindChildByName(name); }

  uitest::DialogFixture dialogs;
  CSetProcess dialog;
  SeenRecord seen;
};

TEST_F(GamePathDialog, TheChooserIsAskedForExecutablesAndItsAnswerFillsTheEdit) {
  Answer(u"/games/new game/start.exe");
  // The actions run while the dialog is modal, and RunModal returns its result code.
  INT_PTR result = dialogs.RunModal(dialog, {[&] {
                                      // The edit starts empty even though game 5 already has a
                                      // stored path.
                                      EXPECT_EQ(Control(u"pth_edit")->GetWindowText(), u"");
                                      EXPECT_TRUE(SOUI::ClickControl(dialog, Control(u"setpth")));
                                      EXPECT_EQ(Control(u"pth_edit")->GetWindowText(), u"/games/new game/start.exe");
                                      EXPECT_TRUE(SOUI::ClickControl(dialog, Control(u"ok")));
                                    }});
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(seen.size, 88u);
  EXPECT_EQ(seen.flags, static_cast<DWORD>(OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_EXPLORER |
                                           OFN_ENABLESIZING));
  EXPECT_EQ(seen.maxFile, 260u);
  EXPECT_EQ(seen.maxFileTitle, 256u);
  EXPECT_TRUE(seen.owned);
  EXPECT_EQ(seen.defaultExtension, u"exe");
  using Filter = std::vector<std::pair<std::u16string, std::u16string>>;
  EXPECT_EQ(seen.filter, (Filter{{u"gif files(*.exe)", u"*.exe"}, {u"All files (*.*)", u"*.*"}}));
  auto paths = dialogs.app->GetGamePaths();
  EXPECT_EQ(paths[5].id, 5);
  EXPECT_EQ(paths[5].path, u"/games/new game/start.exe");
  // Game 9's stored path is unchanged.
  EXPECT_EQ(paths[9].path, u"/other/game.exe");
}

TEST_F(GamePathDialog, ACancelledChooserLeavesTheEditAndOkStoresTheTextAsItStands) {
  Answer(u"");
  INT_PTR result = dialogs.RunModal(dialog, {[&] {
                                      automation::TypeText(dialog, Control(u"pth_edit"), u"typed.exe");
                                      EXPECT_TRUE(SOUI::ClickControl(dialog, Control(u"setpth")));
                                      // A cancelled chooser leaves the typed text in place.
                                      EXPECT_EQ(Control(u"pth_edit")->GetWindowText(), u"typed.exe");
                                      // The edit is emptied before "ok", so the empty text is
                                      // stored for game 5. The map keeps its two entries.
                                      Control(u"pth_edit")->SetWindowText(u"");
                                      EXPECT_TRUE(SOUI::ClickControl(dialog, Control(u"ok")));
                                    }});
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialogs.app->GetGamePaths()[5].path, u"");
  EXPECT_EQ(dialogs.app->GetGamePaths().size(), 2u);
}

TEST_F(GamePathDialog, ClosingAfterChoosingStoresNothing) {
  Answer(u"/games/chosen.exe");
  INT_PTR result = dialogs.RunModal(dialog, {[&] {
                                      EXPECT_TRUE(SOUI::ClickControl(dialog, Control(u"setpth")));
                                      EXPECT_TRUE(SOUI::ClickControl(dialog, Control(u"btn_close")));
                                    }});
  // The close button ends the dialog with IDCANCEL, and the chosen path is not stored.
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(dialogs.app->GetGamePaths()[5].path, u"/old/game.exe");
}

}  // namespace
