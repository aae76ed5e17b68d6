/*
 * Runs the command against a string buffer instead of the real error stream, so that the first
 * line of its message can be used again as the JSON "error". The buffered text goes on to err
 * whatever the outcome. The status is handed back unchanged, with or without a document.
 */
#include "jsonerror/JsonError.h"

#include <nlohmann/json.hpp>
#include <sstream>

namespace jsonerror {

int runWithJsonErrors(const std::string& program, const std::vector<std::string>& args,
                      int failedToStart, std::ostream& out, std::ostream& err,
                      const std::function<int(std::ostream& err, bool* reported)>& command) {
  std::ostringstream said;
  bool reported = false;
  const int status = command(said, &reported);
  const std::string text = said.str();
  err << text;
  bool json = false;
  for (const std::string& a : args) {
    if (a == "--") break;
    json = json || a == "--json";
  }
  if (!json || reported || status != failedToStart) return status;
  // Without a newline, find gives npos and substr takes the whole text.
  std::string first = text.substr(0, text.find('\n'));
  const std::string prefix = program + ": ";
  if (first.rfind(prefix, 0) == 0) first.erase(0, prefix.size());
  // ordered_json keeps the keys as listed; plain json would sort them and "error" would come
  // before "format".
  const nlohmann::ordered_json doc = {{"format", kErrorFormat},
                                      {"program", program},
                                      {"error", first.empty() ? "bad usage" : first},
                                      {"exitStatus", status}};
  // What was said holds the user's bytes: shown as they are, never refused.
  out << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
  return status;
}

}  // namespace jsonerror
