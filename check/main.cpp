#include "check/check.h"
#include "platform/process.h"

int main(int argc, char** argv) { return quillox::CheckMain(quillox::CallerArguments(argc, argv)); }
