#include <string>
#include <vector>

#include "quillox/run.h"

int main(int argc, char** argv) { quillox::Main(std::vector<std::string>(argv + 1, argv + argc)); }
