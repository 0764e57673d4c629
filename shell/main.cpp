// Process entry: hands the argument vector to the engine.
#include "platform/msgbox.h"

int main(int, char**) {
    platform::init_original_stderr();
    return 0;
}
