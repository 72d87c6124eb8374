// The client of the service's HTTP API. Each request method runs on the UI thread: it builds
// the query, picks the less busy of two task loops and posts the request's task there. The task
// makes a blocking GET, reads the reply, stores what it carries in CApp and sys.ini, and reports
// through a result event.
#pragma once

#include <string>
#include <vector>

#include "soui/CAutoRefPtr.h"
#include "soui/SSingleton.h"
#include "soui/STaskLoop.h"

class ApiQuery;

class Curl : public SOUI::SSingleton<Curl> {
 public:
  // Registers the API's result events, takes the base URL from the service settings and starts
  // the task loops "url 1" and "url 2".
  Curl();
  // Stops both loops: a running task ends first, queued ones are dropped.
  ~Curl() override;

  void GamesLogin(std::string phone, std::string code);
  void GetCode(std::string number);
  void GetServerUserPass(std::string regionId);
  void GetData();
  void AppUpdate();
  void DownloadWxLogo();

  // The body of the first base URL that answers status 200, or the empty text.
  std::string get(std::string query);
  // As get, with a POST without body.
  std::string Post(std::string query);

  void ExecGamesLogin(std::string query);
  void ExecGetCode(std::string query);
  void ExecGetServerUserPass(std::string query, std::string regionId);
  void ExecGetData(std::string query);
  void ExecAppUpdate(std::string query);
  void ExecDownloadWxLogo(std::string address);
  // What the requests above make of the body they got (empty when no base URL answered): each
  // reads it, stores what it carries and fires its result event.
  void ReadGamesLoginReply(const std::string& body);
  void ReadServerUserPassReply(const std::string& body);
  void ReadAppUpdateReply(const std::string& body);
  void ReadDataReply(const std::string& reply);
  // Deciphers the game list, fills CApp's game collections, has the icons fetched and fires the
  // catalogue's final event.
  void ParseGameList(std::string encrypted);

  // The loop the next request goes to: the one with fewer queued tasks, loop 0 on a tie.
  int ChooseLoop() const;
  // Tasks posted and not yet started, on both loops: what destruction now would drop.
  int QueuedTasks() const;

 private:
  std::string Request(const std::string& query, bool post);
  void PostTask(const SOUI::IRunnable& task);
  bool ReadGameList(const std::string& encrypted);

  SOUI::CAutoRefPtr<SOUI::ITaskLoop> m_loops[2];
  std::vector<std::string> m_baseUrls;
};
