// Entries of the variance-QTL module. Each parses the untouched command line
// again with its own options and returns a status (0 on success).
#pragma once

int Module_vqtl_drm(int argc, char** argv);
int Module_vqtl_svlm(int argc, char** argv);
