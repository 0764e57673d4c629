// Entry of the converter program kelbrun.
#include "platform/signals.h"
#include "tools/kelbrun/convert.h"

int main(int argc, char** argv) {
    platform::ignore_file_size_signal();  // a write beyond the file-size limit is a write error
    return kelbrun::run_converter(argc, argv);
}
