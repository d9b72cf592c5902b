// A console stand-in for a platform that has no host of its own yet: it
// serves in the foreground like the Linux desktop mode, writes the start-up
// log beside the executable, and neither guards against a second instance
// nor installs a service.
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "host/ProcessHost.h"
#include "host/ServeUntilSignal.h"
#include "platform/LocalHost.h"

namespace {

class TConsoleHost : public TProcessHost {
 public:
  void WriteStartupLog(const std::string& text) override {
    const std::string path = ExecutableDirectory() + "/tarvik.log";
    std::ofstream log(path, std::ios::binary | std::ios::trunc);
    log << text;
    log.close();
    if (!log) throw std::runtime_error("Cannot write " + path);
  }
  bool TakeSingleInstance(const std::string&) override { return true; }
  bool RunsAsServiceAccount(const std::string&) override { return false; }
  std::unique_ptr<TServiceManager> OpenServiceManager() override {
    throw std::runtime_error("This build cannot install a service");
  }
  void RunServiceMode() override { ServeUntilSignal(TServingEvents{}); }
  void RunDesktopMode() override { ServeUntilSignal(TServingEvents{}); }
  void ShowInformation(const std::string& text) override { std::printf("%s\n", text.c_str()); }
  void ShowError(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  void ShowApplicationError(const std::string& message) override {
    std::fprintf(stderr, "Application Error: %s\n", message.c_str());
  }
};

}  // namespace

std::unique_ptr<TProcessHost> MakeProcessHost() { return std::make_unique<TConsoleHost>(); }
