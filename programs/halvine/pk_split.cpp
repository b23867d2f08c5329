// The PK split pass of Halvine.
#include "pk_split.h"

#include "splitter.h"

void split_pk_file() {
    // Not yet a split: the outputs are closed as they are.
    for (int k = 1; k <= sp.local_font_count; ++k) font_close(sp.font_files[k]);
}
