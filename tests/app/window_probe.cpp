// ornaway-window-probe SCRIPT_FILE
//
// The launcher exactly as build/ornaway runs it, plus one test script that runs in the page
// before the page's own scripts. The script posts texts with
//   window.webkit.messageHandlers.probe.postMessage(text)
// and each one is printed on its own line of standard output. Built for the window tests only.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "app/instrumentation.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: ornaway-window-probe SCRIPT_FILE\n";
    return 2;
  }
  std::ifstream file(argv[1]);
  if (!file) {
    std::cerr << "ornaway-window-probe: cannot read " << argv[1] << '\n';
    return 2;
  }
  std::string script{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  ornaway::app::run({
      .script = std::move(script),
      .channel = "probe",
      .on_message =
          [](std::string message) {
            std::fwrite(message.data(), 1, message.size(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
          },
  });
}
