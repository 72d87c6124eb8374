/*
 * Gives the SOUI application's folder converted to ANSI, or "." before the application exists.
 */
#include "ProgramFolder.h"

#include "app/TextConvert.h"
#include "soui/SApplication.h"

std::string ProgramFolderAnsi() {
  SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
  return app ? WideToAnsi(app->GetAppDir()) : std::string(".");
}
