// The splitters' run: the one place that ties the start-up, the split map and a pass.
#include "split_driver.h"

#include "split_map.h"
#include "splitter.h"
#include "start_up.h"

void run_splitter(const SplitterProgram &program) {
    ProgramRun run;
    SplitRun split(program);
    start_up(program.info);
    setup_output_ext();
    read_split_map();
    program.split_pass();
}
