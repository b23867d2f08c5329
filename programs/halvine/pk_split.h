// The PK split pass of Halvine.
#pragma once

// Reads the input PK file once and writes every output; closes each output.
void split_pk_file();
