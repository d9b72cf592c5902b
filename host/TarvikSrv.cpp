// The server's entry: hands the command line to the shared start-up, which
// makes the relay, reads the switches and runs one of the three modes.
#include "host/ProcessHost.h"
#include "host/Startup.h"

int main(int argc, char** argv) {
  const TArguments arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::unique_ptr<TProcessHost> host = MakeProcessHost();
  return RunProcess(arguments, *host);
}
