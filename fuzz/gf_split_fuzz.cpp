// Fuzz target: the whole Halvora run on a GF file that is the input, split by a fixed valid
// split map (Halvaret's VF for ecrm1000, whose pieces are ecrmlo and ecrmhi).
#include "fuzz_support.h"

#include "halvora.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::enter_work_dir();
    static const bool have_map = (fuzz::copy_fixture(FUZZ_DATA_DIR "/ecrm1000.vf", "x.vf"), true);
    (void)have_map;
    fuzz::write_input("x.gf", data, size);
    fuzz::run_program("Halvora", {"x", "out/"}, halvora_main);
    fuzz::check_after_run();
    return 0;
}
