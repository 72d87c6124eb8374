/*
 * Without a system tray, this logs once per process and then initialises as a plain window.
 */
#include "soui/SShellNotifyIcon.h"

#include <atomic>

#include "soui/SLog.h"

namespace SOUI {

BOOL SShellNotifyIcon::InitFromXml(pugi::xml_node node) {
  static std::atomic<bool> said{false};
  if (!said.exchange(true)) SLOGFMTI("no system tray here: the tray icon is not shown");
  return SWindow::InitFromXml(node);
}

}  // namespace SOUI
