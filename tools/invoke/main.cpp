// ornaway-invoke COMMAND [ARGS_JSON]
// ornaway-invoke --help
//
// Runs one command through the real bridge, exactly as the page would: it subscribes to the
// progress event, sends the invocation and prints every event, then the answer:
//   event <name> <payload-json>
//   ok <compact-json>        (exit status 0)
//   err <json-string>        (exit status 1)
// A usage error, or ARGS_JSON that is not a JSON object, ends with status 2.

#include <iostream>
#include <string>

#include "app/invoke_once.h"

namespace {

using ornaway::bridge::Json;
using ornaway::bridge::to_compact_text;

constexpr const char* usage_line = "usage: ornaway-invoke COMMAND [ARGS_JSON]\n";

int usage(const char* message) {
  std::cerr << "ornaway-invoke: " << message << "\n" << usage_line;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (argv[1] == std::string("--help") || argv[1] == std::string("-h"))) {
    std::cout << usage_line;
    return 0;
  }
  if (argc < 2 || argc > 3) return usage("expected a command and at most one argument object");
  const std::string command = argv[1];
  const Json arguments = Json::parse(argc == 3 ? argv[2] : "{}", nullptr, false);
  if (arguments.is_discarded() || !arguments.is_object()) {
    return usage("ARGS_JSON must be a JSON object");
  }

  const auto answer = ornaway::app::invoke_once_as_text(
      command, arguments, [](std::string_view name, const Json& payload) {
        std::cout << "event " << name << ' ' << to_compact_text(payload) << std::endl;
      });
  if (answer) {
    std::cout << "ok " << *answer << std::endl;
    return 0;
  }
  std::cout << "err " << to_compact_text(Json(answer.error())) << std::endl;
  return 1;
}
