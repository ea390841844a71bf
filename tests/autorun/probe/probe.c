/* A program that cannot start where its library is missing. */
int larkmoor_probe(void);

int main(void) { return larkmoor_probe() == 7 ? 0 : 1; }
