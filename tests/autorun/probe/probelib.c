/* A library that only LD_LIBRARY_PATH finds, for the setup tests. */
int larkmoor_probe(void) { return 7; }
