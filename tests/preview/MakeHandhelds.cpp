// Writes the handheld folders the browser test renders: FOLDER/damaged and
// FOLDER/large.
#include <cstdio>
#include <string>

#include "HandheldSets.h"

// Exits with 2 on a wrong argument count, 1 when a set cannot be written and 0 otherwise. FOLDER
// must already exist, since only the subfolders are made here.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-preview-handhelds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  if (!previewtest::writeHandheldFolder(folder + "/damaged", previewtest::damagedSet()) ||
      !previewtest::writeHandheldFolder(folder + "/large", previewtest::largeSet())) {
    std::fprintf(stderr, "make-preview-handhelds: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
