// The GF split pass of Halvora.
#pragma once

// Reads the input GF file once and writes every output; closes each output.
void split_gf_file();
