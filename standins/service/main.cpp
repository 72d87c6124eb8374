// parvo-backend: the service's backend stand-in. Serves the HTTP API, the WeChat login page, the
// icons and the avatar, and the session websocket /acc on one port of 127.0.0.1, over plain
// HTTP and (with --tls) HTTPS; tests drive it through its control socket.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>

#include "aes_library.h"
#include "backend.h"
#include "catalogue.h"
#include "control_commands.h"
#include "control_server.h"
#include "listener.h"
#include "options.h"
#include "test_authority.h"

namespace {

std::string ExecutableFolder() {
  char path[PATH_MAX];
  // readlink does not end the text with a NUL, so size bounds it, and on failure the current
  // folder is used. The folder is everything before the last '/', so "/opt/t/parvo-backend" gives
  // "/opt/t".
  const ssize_t size = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (size <= 0) return ".";
  std::string text(path, static_cast<std::size_t>(size));
  return text.substr(0, text.rfind('/'));
}

// Reports a startup failure and yields exit status 1; bad options give 2 instead.
int Fail(const std::string& message) {
  std::fprintf(stderr, "parvo-backend: %s\n", message.c_str());
  return 1;
}

// A TLS server context that refuses SSL 2 and 3 and TLS 1.0 and 1.1. It takes the certificate
// chain from server.pem and the key from server.key, and each load runs only if the one before
// worked.
std::unique_ptr<boost::asio::ssl::context> LoadCertificate(const std::string& folder, std::string& error) {
  auto context = std::make_unique<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
  boost::system::error_code code;
  context->set_options(boost::asio::ssl::context::default_workarounds | boost::asio::ssl::context::no_sslv2 |
                           boost::asio::ssl::context::no_sslv3 | boost::asio::ssl::context::no_tlsv1 |
                           boost::asio::ssl::context::no_tlsv1_1,
                       code);
  if (!code) context->use_certificate_chain_file(folder + "/server.pem", code);
  if (!code) context->use_private_key_file(folder + "/server.key", boost::asio::ssl::context::pem, code);
  if (code) {
    error = "cannot load " + folder + "/server.pem and server.key: " + code.message();
    return nullptr;
  }
  return context;
}

}  // namespace

int main(int argc, char** argv) {
  backend::Options options;
  std::string error;
  if (!backend::ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "parvo-backend: %s\n%s", error.c_str(), backend::kUsage);
    return 2;
  }
  if (!options.makeCertsFolder.empty()) {
    // Making certificates is a mode of its own: the program writes them and exits without serving.
    return backend::WriteTestAuthority(options.makeCertsFolder, error) ? 0 : Fail(error);
  }
  const std::string here = ExecutableFolder();
  const std::string dataFolder = options.dataFolder.empty() ? here + "/backend" : options.dataFolder;

  backend::Catalogue catalogue;
  if (!catalogue.Load(dataFolder + "/catalogue.json", error)) return Fail(error);
  // Without the library the stand-in still serves everything but the catalogue's game list.
  backend::AesLibrary aes;
  // A library that fails to load is only warned about, and startup goes on.
  if (!aes.Load(options.aesPath.empty() ? here + "/aes.dll" : options.aesPath, error)) {
    std::fprintf(stderr, "parvo-backend: %s; Jorvick.GetData answers 503\n", error.c_str());
  }
  std::unique_ptr<boost::asio::ssl::context> tls;
  if (!options.tlsFolder.empty()) {
    tls = LoadCertificate(options.tlsFolder, error);
    if (!tls) return Fail(error);
  }

  // The concurrency hint of 1 matches the one thread that calls run, on which every handler of the
  // listener, the sessions and the control socket runs.
  boost::asio::io_context context(1);
  backend::Backend state(context, catalogue, aes, dataFolder);
  backend::Listener listener(context, state, tls.get());
  if (!listener.Listen(options.port, error)) return Fail(error);
  // listener.Port() is the bound port, which differs from options.port when 0 was asked for.
  backend::ControlCommands commands(state, listener.Port(), tls != nullptr);
  std::unique_ptr<backend::ControlServer> control;
  if (!options.controlPath.empty()) {
    // commands is captured by reference. It outlives the control server, which is declared after
    // it and destroyed first.
    control = std::make_unique<backend::ControlServer>(
        context, options.controlPath,
        [&commands](const nlohmann::json& request, backend::ControlServer::Respond respond) {
          commands.Handle(request, respond);
        });
    if (!control->Listen(error)) return Fail(error);
  }
  boost::asio::signal_set signals(context, SIGINT, SIGTERM);
  // A signal stops run, so main returns 0 and the objects go away in reverse order of declaration.
  signals.async_wait([&context](const boost::system::error_code&, int) { context.stop(); });

  // The first line on standard output is the port: a test that asked for port 0 reads it.
  std::printf("%u\n", static_cast<unsigned>(listener.Port()));
  // stdout to a pipe is block-buffered, so without the flush a test would not see the port until
  // the program exits.
  std::fflush(stdout);
  context.run();
  return 0;
}
