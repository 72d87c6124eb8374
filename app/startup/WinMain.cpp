#include "WinMain.h"

#include <memory>

#include <pugixml.hpp>
#include <winuser.h>

#include "Automation.h"
#include "KitTraceLogger.h"
#include "LastWindow.h"
#include "SingleInstance.h"
#include "StopSignals.h"
#include "app/CApp.h"
#include "app/CINIConfig.h"
#include "app/CrashHandler.h"
#include "app/DefaultSettings.h"
#include "app/TraceLog.h"
#include "automation/AutomationServer.h"
#include "services/CDownload.h"
#include "services/Curl.h"
#include "soui/SApplication.h"
#include "soui/SComMgr.h"
#include "soui/SGifPlayer.h"
#include "soui/SHostWnd.h"
#include "soui/SImgDecoderFactory_GDIP.h"
#include "soui/SMessageBoxImpl.h"
#include "soui/SNotifyCenter.h"
#include "soui/SRadioBox2.h"
#include "soui/SRenderFactory_Cairo.h"
#include "soui/SRenderFactory_GDI.h"
#include "soui/SResProviderPE.h"
#include "soui/SResProviderZip.h"
#include "soui/SShellNotifyIcon.h"
#include "soui/SWkeApi.h"
#include "soui/SWkeWebkit.h"
#include "ui/CMainDlg.h"
#include "ui/CTransitions.h"
#include "ui/StabtypeControl.h"
#include "ui/UiNames.h"
#include "win32/handle_limit.h"

using namespace SOUI;

namespace {

// The exit status of a run that could not start from its installation.
constexpr int kStartupFailed = 1;

void Step(const char* what) { CTraceLog::GetInstance()->Trace(TRACE_INFO, "%s", what); }

// The engine behind the web views. Without the library, or without its initialisation entry,
// the web views stay empty; that is said once and the run goes on.
void LoadWebEngine() {
  HMODULE engine = LoadLibraryW(u"node_v8_4_8.dll");
  auto initialize = engine ? reinterpret_cast<wkeInitializeExFn>(GetProcAddress(engine, "wkeInitializeEx")) : nullptr;
  if (!initialize) {
    CTraceLog::GetInstance()->Trace(TRACE_ERROR, "web engine node_v8_4_8.dll %s: web views stay empty",
                                    engine ? "has no wkeInitializeEx" : "cannot be loaded");
    return;
  }
  initialize(nullptr);
  for (const std::string& missing : SWkeApi::Get().Bind(engine))
    MessageBoxW(nullptr, u"wke api not found", S_CA2W(missing, CP_UTF8).c_str(), MB_OK);
}

// The executable's folder becomes the working folder, so that sys.ini and skin.dll are always
// those beside the executable. A path that does not fit the buffer is cut short, and its cut
// would name a folder above the program's: false then, and the working folder stays.
bool SetWorkingFolder() {
  WCHAR path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  std::u16string folder(path, length);
  size_t separator = folder.find_last_of(u'/');
  if (separator != std::u16string::npos) folder.erase(separator + 1);
  SetCurrentDirectoryW(folder.c_str());
  return true;
}

// A run that cannot go on: the trace log (and so standard error) and the system's box say why.
void ReportStartupFailure(const char* trace, const char16_t* box) {
  CTraceLog::GetInstance()->Trace(TRACE_FATAL, "%s", trace);
  MessageBoxW(nullptr, box, u"提示", MB_OK);
}

// The kit's system skins, edit menu and default message-box template, when "resource.dll" is
// there.
void LoadSystemResources(SApplication& app) {
  HMODULE module = LoadLibraryW(u"resource.dll");
  if (!module) return;
  CAutoRefPtr<SResProviderPE> provider;
  provider.Attach(new SResProviderPE);
  if (provider->Init(module)) app.LoadSystemNamedResource(provider);
  FreeLibrary(module);
}

void RegisterExtensionFactories(SApplication& app) {
  app.RegisterObjFactory(TplSObjectFactory<SWkeWebkit>());
  app.RegisterObjFactory(TplSObjectFactory<SShellNotifyIcon>());
  app.RegisterObjFactory(TplSObjectFactory<SRadioBox2>());
  app.RegisterObjFactory(TplSObjectFactory<StabtypeControl>());
  app.RegisterObjFactory(TplSObjectFactory<SSkinVScrollbar>());
  app.RegisterObjFactory(TplSObjectFactory<SGifPlayer>());
  app.RegisterObjFactory(TplSObjectFactory<SSkinGif>());
}

// The template of every message box; without it the boxes are the system's.
void LoadMessageBoxTemplate(SApplication& app, pugi::xml_document& layout) {
  bool loaded = app.LoadXmlDocument(layout, u"xml_messagebox", u"LAYOUT") &&
                SMessageBoxImpl::SetMsgTemplate(layout.child("SOUI"));
  if (loaded) return;
  SMessageBoxImpl box;
  box.MessageBox(nullptr, u"【消息框皮肤】读取失败", u"提示", MB_OK);
}

// Creates, shows and runs the main window, which a second start brings forward from then on;
// the loop's result.
int RunMainWindow(SApplication& app, SHostWnd& window, CInstanceActivator& activator) {
  window.Create(GetActiveWindow());
  activator.Keep(window.m_hWnd, "main window");
  window.SendMessage(WM_INITDIALOG, 0, 0);
  window.CenterWindow();
  window.ShowWindow(SW_SHOWNORMAL);
  window.AnimateHostWindow(200, AW_CENTER);
  return app.Run(window.m_hWnd);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  CKitTraceLogger::Install();
  // Every game connection the proxy relays holds two sockets: a desktop's usual soft limit
  // would end the acceleration of a game that opens a few hundred at once.
  if (!win32::RaiseHandleLimit()) Step("start-up: the handle limit stays as it is");
  // The main window while its message loop runs: a stop signal stops its acceleration session
  // first (the loading window has nothing to stop), and ends every loop.
  CMainDlg* mainRunning = nullptr;
  CStopSignals stopSignals([&mainRunning](int signal) {
    if (mainRunning) mainRunning->StopBeforeRunEnds();
    PostQuitMessage(128 + signal);
  });
  bool automationUnavailable = false;
  std::unique_ptr<automation::AutomationServer> automation = StartAutomationFromEnvironment(automationUnavailable);
  if (automationUnavailable) return kAutomationUnavailable;
  Step("start-up: OleInitialize");
  OleInitialize(nullptr);
  Step("start-up: web engine");
  LoadWebEngine();

  Step("start-up: single instance");
  HANDLE mutex = CreateMutexW(nullptr, TRUE, kSingleInstanceMutexName);
  if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    mutex = nullptr;
    ActivateRunningInstance();
    return -1;
  }

  Step("start-up: component manager, working folder, renderer, application");
  SComMgr componentManager(u"imgdecoder-gdip");
  if (!SetWorkingFolder()) {
    ReportStartupFailure("start-up: the program folder's path is longer than 259 characters: the run ends",
                         u"程序所在文件夹的路径太长（超过 259 个字符），程序无法启动。请把程序放到路径较短的文件夹中。");
    OleUninitialize();
    return kStartupFailed;
  }
  CAutoRefPtr<IRenderFactory> renderFactory;
  // With a display the windows are drawn; without one nothing is, as nobody would see it.
  if (IsDisplayReachable())
    renderFactory.Attach(new SRenderFactory_Cairo);
  else
    renderFactory.Attach(new SRenderFactory_GDI);
  CAutoRefPtr<IImgDecoderFactory> decoderFactory;
  IObjRef* decoder = nullptr;
  if (componentManager.CreateImgDecoder(&decoder)) decoderFactory.Attach(static_cast<IImgDecoderFactory*>(decoder));
  renderFactory->SetImgDecoderFactory(decoderFactory);
  auto theApp = std::make_unique<SApplication>(renderFactory, instance, u"vodozazovirev");

  Step("start-up: system resources, skin, named ids, factories");
  LoadSystemResources(*theApp);
  CAutoRefPtr<SResProviderZip> skin;
  skin.Attach(new SResProviderZip);
  ZIPRES_PARAM skinParam;
  skinParam.ZipFile(renderFactory, u"skin.dll", "");
  skin->Init(skinParam);
  theApp->InitXmlNamedID(UiNamedIds, kUiNamedIdCount, TRUE);
  RegisterExtensionFactories(*theApp);
  theApp->AddResProvider(skin, u"uidef:xml_init");

  Step("start-up: CApp, CINIConfig, crash handler, settings");
  auto app = std::make_unique<CApp>();
  auto config = std::make_unique<CINIConfig>();
  InstallCrashHandler();
  WriteDefaultSettings(*config);

  Step("start-up: message-box template");
  auto messageBoxTemplate = std::make_unique<pugi::xml_document>();
  LoadMessageBoxTemplate(*theApp, *messageBoxTemplate);

  Step("start-up: SNotifyCenter, Curl, CDownload");
  auto notifyCenter = std::make_unique<SNotifyCenter>();
  auto curl = std::make_unique<Curl>();
  auto download = std::make_unique<CDownload>();

  Step("start-up: loading window");
  auto loading = std::make_unique<CTransitions>();
  SHostWnd& loadingHost = *loading;
  int loopResult = kStartupFailed;
  CInstanceActivator activator;
  if (loadingHost.Create(GetActiveWindow())) {
    loadingHost.SendMessage(WM_INITDIALOG, 0, 0);
    loadingHost.CenterWindow();
    loadingHost.AnimateHostWindow(200, AW_CENTER);
    SwitchToThisWindow(loadingHost.m_hWnd, TRUE);
    activator.Start(loadingHost.m_hWnd, "loading window");
    loopResult = theApp->Run(loadingHost.m_hWnd);
    Step("start-up: loading window closed");
  } else {
    // Without the loading window there is nothing to run: an unreadable skin.dll ends here too.
    ReportStartupFailure("start-up: the loading window's layout LAYOUT:XML_Loading cannot be read from skin.dll: "
                         "the run ends",
                         u"【加载窗口皮肤】读取失败");
  }

  if (loading->GetResult() == 0 && !stopSignals.Requested()) {
    auto mainWindow = std::make_unique<CMainDlg>();
    Step("start-up: main window");
    mainRunning = mainWindow.get();
    loopResult = RunMainWindow(*theApp, *mainWindow, activator);
    mainRunning = nullptr;
    Step("start-up: main window closed");
  }
  activator.Stop();

  LetGoAfterLastWindow(mutex);
  Step("shutdown: destroy CTransitions");
  loading.reset();
  if (curl) {
    Step("shutdown: delete Curl");
    curl.reset();
  }
  Step("shutdown: delete CApp");
  app.reset();
  Step("shutdown: delete SNotifyCenter");
  notifyCenter.reset();
  if (download) {
    Step("shutdown: delete CDownload");
    download.reset();
  }
  Step("shutdown: delete CINIConfig");
  config.reset();
  Step("shutdown: delete SApplication");
  theApp.reset();
  Step("shutdown: free the message-box template, release the skin, the renderer and the decoder");
  messageBoxTemplate.reset();
  skin = nullptr;
  renderFactory = nullptr;
  decoderFactory = nullptr;
  Step("shutdown: OleUninitialize");
  OleUninitialize();
  automation.reset();
  return loopResult;
}
