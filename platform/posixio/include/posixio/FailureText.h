// The one shape of a message about a file that failed: "<path>: <what>:
// <cause>", where what says what was being done to it ("cannot write the
// database") and cause why it failed (strerror's text, or a parser's).
#pragma once

#include <string>
#include <string_view>

#include "posixio/PosixIo.h"

namespace posixio {

inline std::string failureText(std::string_view path, std::string_view what,
                               std::string_view cause) {
  std::string text;
  text.reserve(path.size() + what.size() + cause.size() + 4);
  text.append(path).append(": ").append(what).append(": ").append(cause);
  return text;
}

// REQUIRES: !status.ok().
inline std::string failureText(std::string_view path, std::string_view what, const Status& status) {
  return failureText(path, what, status.text());
}

}  // namespace posixio
