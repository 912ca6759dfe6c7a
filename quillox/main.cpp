#include "platform/process.h"
#include "quillox/run.h"

int main(int argc, char** argv) { quillox::Main(quillox::CallerArguments(argc, argv)); }
