/*
 * Closes the placeholder on a command from btn_close; every other event goes on to SHostWnd.
 */
#include "LoadingPlaceholder.h"

BOOL CLoadingPlaceholder::HandleEvent(SOUI::EventArgs* args) {
  if (args->GetID() == SOUI::EventCmd::EventID && args->nameFrom == u"btn_close") {
    DestroyWindow();
    return TRUE;
  }
  return SHostWnd::HandleEvent(args);
}
