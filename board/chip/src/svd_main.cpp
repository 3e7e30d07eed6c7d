// veltor-svd FILE: writes the chip's SVD file (the build runs it).
#include <cstdio>
#include <fstream>

#include "chip/svd.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: veltor-svd FILE\n");
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << chip::svd_text();
  out.close();
  if (!out) {
    std::fprintf(stderr, "veltor-svd: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
