/*
 * Fetches game icons on a thread pool. startdownload_ico posts one my_task per map entry and
 * blocks in join. Each task calls Fetch, which skips an icon already on disk and stores only a
 * reply with status 200, then raises a shared counter for the log.
 */
#include "CDownload.h"

#include <atomic>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/filesystem.hpp>
#include <fmt/format.h>
#include <windows.h>

#include "ApiQuery.h"
#include "HttpSession.h"
#include "ImageFiles.h"
#include "app/TraceLog.h"
#include "events/EventDownloadicoFinish.h"
#include "soui/SLog.h"

namespace {

constexpr int kDownloadThreads = 20;

// Counts finished tasks over the whole process, failed fetches included, and is atomic because
// pool threads raise it concurrently.
std::atomic<int> g_finishedTasks{0};

bool EntryExists(const std::string& path) {
  WIN32_FIND_DATAA data;
  HANDLE found = FindFirstFileA(path.c_str(), &data);
  if (found == INVALID_HANDLE_VALUE) return false;
  FindClose(found);
  return true;
}

void Fetch(const std::string& url, int id) {
  std::string folder = GamesFolderAnsi();
  boost::system::error_code error;
  // Every task may try this. The error_code overloads keep a failed or lost creation from
  // throwing.
  if (!boost::filesystem::is_directory(folder, error)) boost::filesystem::create_directory(folder, error);
  std::string path = fmt::format("{}/game_{}.png", folder, id);
  if (EntryExists(path)) return;
  HttpSession session(TransferKind::Download);
  session.SetUrl(url);
  HttpResponse response = session.Get();
  // Status 0 means no reply at all and is the only case traced; other statuses besides 200 are
  // dropped without a word.
  if (response.status_code == 0)
    CTraceLog::GetInstance()->Trace(TRACE_WARNING, "icon of game %d: no reply: %s", id, response.error.c_str());
  if (response.status_code != 200) return;
  SOUI::LogWrite(SOUI::LOG_LEVEL_INFO, __FILE__, __LINE__, "my_task", "%s", RedactUrl(url).c_str());
  StoreDownloadedFile(path, response.text);
}

}  // namespace

CDownload::CDownload() { RegisterResultEvent(kEventDownloadicoFinishId, kEventDownloadicoFinishName); }

void CDownload::SetIconUrls(std::map<int, std::string> urls) { m_iconUrls = std::move(urls); }

void CDownload::startdownload_ico() {
  // m_done is set only after the join below, so each call that comes after a finished run returns
  // at once.
  if (m_done != 0) return;
  boost::asio::thread_pool pool(kDownloadThreads);
  CTraceLog::GetInstance()->Trace(TRACE_INFO, "游戏下载图片%d 个", static_cast<int>(m_iconUrls.size()));
  // The lambda copies url and id, because the tasks run after each loop iteration's references are
  // gone.
  for (const auto& [id, url] : m_iconUrls) boost::asio::post(pool, [url = url, id = id] { my_task(url, id); });
  SOUI::LogWrite(SOUI::LOG_LEVEL_INFO, __FILE__, __LINE__, "CDownload::startdownload_ico", "等待线程池退出");
  pool.join();
  SOUI::LogWrite(SOUI::LOG_LEVEL_INFO, __FILE__, __LINE__, "CDownload::startdownload_ico", "线程退出完成");
  m_done = 1;
}

void my_task(std::string url, int id) {
  Fetch(url, id);
  int finished = ++g_finishedTasks;
  SOUI::LogWrite(SOUI::LOG_LEVEL_INFO, __FILE__, __LINE__, "my_task", "%d", finished);
}
