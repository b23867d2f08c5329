// The programs' common start-up.
#include "start_up.h"

#include "front_end.h"
#include "host.h"
#include "search_config.h"

void start_up(const ProgramInfo &info) {
    answer_help_or_version(info);
    init_search_paths(info.path_var, info.default_path);
    con_line(info.banner);
    // Existing files are always opened read-only by the host module, so the input is never
    // opened for writing.
    if (!get_input_file(info.default_ext)) {
        con_line(info.usage);
        stop_program(exit_ok);
    }
    get_output_path(info.output_position);
    con_write(info.about);
    build_code_of_char();
}
