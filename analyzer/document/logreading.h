// How the log readers share out their work. A log is cut into chunks that
// threads read and frame side by side; its records are then decoded in
// pieces that each start at a fix, a thread a piece, and the pieces' points
// joined in file order. A log of a few megabytes has millions of readings:
// decoded on one thread it would take several times as long as reading
// the file.
#pragma once

#include <cstddef>

struct LogReading {
  size_t chunkBytes = size_t{256} << 10;  // the least a thread is given
  unsigned threads = 0;                   // the most; 0: one a processor
};
