#include <string>
#include <vector>

#include "check/check.h"

int main(int argc, char** argv) {
  return quillox::CheckMain(std::vector<std::string>(argv + 1, argv + argc));
}
