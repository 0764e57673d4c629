// Entry of the converter program kelbrun.
#include "tools/kelbrun/convert.h"

int main(int argc, char** argv) { return kelbrun::run_converter(argc, argv); }
