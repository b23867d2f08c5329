// Fuzz target: the whole Halvaret run on a TFM file that is the input, with both piece
// names and the output directory on the command line.
#include "fuzz_support.h"

#include "halvaret.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::enter_work_dir();
    fuzz::write_input("x.tfm", data, size);
    fuzz::run_program("Halvaret", {"x", "lo", "hi", "out/"}, halvaret_main);
    fuzz::check_after_run();
    return 0;
}
