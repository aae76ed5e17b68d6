// A fresh, empty folder for one test, under $TMPDIR (else /tmp), removed with
// everything in it when the TempFolder goes out of scope.
#pragma once

#include <string>
#include <string_view>

namespace testsupport {

class TempFolder {
 public:
  // tag names the folder ("<tag>-XXXXXX"), so that a leftover says whose it is.
  explicit TempFolder(std::string_view tag = "orvend-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder, without a trailing '/'.
  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string file(std::string_view name) const;

 private:
  std::string path_;
};

}  // namespace testsupport
