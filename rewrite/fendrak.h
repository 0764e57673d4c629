// The RS-274X rewrite utility, entered in process with its own argument vector.
#pragma once

// Rewrites (or splits) one RS-274X file. Returns 0 when done (also when the
// input needs no rewrite), -1 on an argument or input error, the number of
// over-long records, or minus the macro draws or zero-area uses.
int fendrak_main(int argc, char** argv);
// Why the last call could not create or write its rewritten file (an errno
// value); 0 when it could.
[[nodiscard]] int fendrak_output_error();
