// Fuzz target: the split map reader, on a VF file that is the whole input. After a map
// is accepted, the guarantees that the split passes rely on are checked.
#include "fuzz_support.h"

#include "halvora.h"
#include "split_driver.h"
#include "splitter.h"

#include <string>

namespace {

// Stands in for a split pass: checks what read_split_map promises to leave behind.
void check_split_map() {
    const int fonts = sp->local_font_count;
    if (fonts < 1 || fonts > max_outputs) fuzz::fail("local font count " + std::to_string(fonts));
    if (sp->cur_output != fonts) fuzz::fail("cur_output is not the local font count");
    if (sp->out_first[0] != 1 || sp->out_last[0] != fonts)
        fuzz::fail("target 0 addresses the wrong outputs");
    for (int k = 1; k <= fonts; ++k)
        if (sp->font_files[k].mode != 2) fuzz::fail("output " + std::to_string(k) + " is not open");
    if (sp->vf_file.mode != 0) fuzz::fail("the split map is still open");
    bool used[max_outputs + 1][256] = {};
    for (int c = 0; c < 256; ++c) {
        const int t = sp->char_target[c];
        if (t < 0 || t > fonts)
            fuzz::fail("code " + std::to_string(c) + " sent to output " + std::to_string(t));
        if (t == 0) continue;
        if (used[t][sp->char_code[c]]) fuzz::fail("two codes share a new code in one output");
        used[t][sp->char_code[c]] = true;
    }
    for (int k = 1; k <= fonts; ++k)
        font_close(sp->font_files[k]);
}

// Halvora with the check in place of its split pass.
const SplitterProgram map_reader = [] {
    SplitterProgram program = halvora_program;
    program.split_pass = check_split_map;
    return program;
}();

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::enter_work_dir();
    fuzz::write_input("x.vf", data, size);
    fuzz::run_program("Halvora", {"x", "out/"}, [] { run_splitter(map_reader); });
    fuzz::check_after_run();
    return 0;
}
