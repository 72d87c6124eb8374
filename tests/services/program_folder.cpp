/*
 * Builds the folder each services test runs in, with the child program, aes.dll from the built
 * distribution, and a Config/service.ini. That ini holds the distribution's key lines plus the
 * test's limit lines. WriteSettings replaces sys.ini. Run starts the child there and splits its
 * standard output into result events and the final state.
 */
#include "program_folder.h"

#include <filesystem>
#include <sstream>

namespace servicestest {

namespace {

// The key pair of the built program folder, which the backend stand-in enciphers with.
std::string KeyLines() {
  // A line is kept when it starts with AesKey= or AesIv=. The kept lines stay in file order, each
  // ending in a newline.
  std::istringstream ini(testsupport::ReadFile(std::string(PARVO_DIST_DIR) + "/Config/service.ini"));
  std::string line, keys;
  while (std::getline(ini, line))
    if (line.rfind("AesKey=", 0) == 0 || line.rfind("AesIv=", 0) == 0) keys += line + "\n";
  return keys;
}

}  // namespace

ProgramFolder::ProgramFolder(const std::vector<std::string>& limits) {
  testsupport::CopyExecutable(SERVICES_TEST_CHILD, folder_ / "services_test_child");
  std::filesystem::copy_file(std::string(PARVO_DIST_DIR) + "/aes.dll", folder_ / "aes.dll");
  std::filesystem::create_directory(folder_ / "Config");
  std::string ini = "[service]\n" + KeyLines();
  for (const std::string& line : limits) ini += line + "\n";
  testsupport::WriteFile(folder_ / "Config/service.ini", ini);
}

void ProgramFolder::WriteSettings(const std::vector<std::string>& lines) const {
  // sys.ini is written with CRLF line endings, unlike service.ini.
  std::string ini = "[config]\r\n";
  for (const std::string& line : lines) ini += line + "\r\n";
  testsupport::WriteFile(folder_ / "sys.ini", ini);
}

ChildRun ProgramFolder::Run(const std::vector<std::string>& command, int events, const std::string& baseUrl,
                            const std::vector<std::string>& environment) const {
  std::vector<std::string> argv{folder_ / "services_test_child"};
  argv.insert(argv.end(), command.begin(), command.end());
  // The event count goes last because the child reads it from its final argument.
  argv.push_back(std::to_string(events));
  // The base URL comes before any extra environment lines the test passes.
  std::vector<std::string> env{"PARVO_API_BASE_URL=" + baseUrl};
  env.insert(env.end(), environment.begin(), environment.end());
  testsupport::RunResult result = testsupport::Run(argv, folder_.Path(), env);
  ChildRun run;
  run.exitCode = result.exitCode;
  run.errors = result.errors;
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    // The line is parsed without exceptions, and any line that is not a JSON object is skipped. A
    // line holding "state" becomes the state, with a later one replacing an earlier one, and every
    // other object is an event kept in output order.
    nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    if (!parsed.is_object()) continue;
    if (parsed.contains("state"))
      run.state = parsed["state"];
    else
      run.events.push_back(parsed);
  }
  return run;
}

}  // namespace servicestest
