// How the HTML report's finishing pass grows with the report: the text of
// a report with one table row per channel (seven lines a row) at 4096,
// 16384 and 65536 channels given its file's line ends, in processor
// seconds, and the growth over a quarter of the channels (4.0: linear).
//
//   report_bench
//
// Built with every build and run by hand, on a Release build.
#include <cstdio>
#include <string>

#include "analyzer/view/reportwriter.h"
#include "bench/benchclock.h"

int main() {
  std::printf("%9s %12s  %-16s\n", "channels", "bytes", "line ends s (x)");
  double before = 0;
  for (int channels = 4096; channels <= 65536; channels *= 4) {
    std::string html = "<html>\n <table border=\"1\">";
    for (int c = 0; c < channels; ++c)
      html += "\n <tr>\n <td class =\"Freq\" align =\"Center\">2412.000</td>\n <td class=\"Name\">BS #" +
              std::to_string(c) + "</td>\n <td>30</td>\n <td>2</td>\n <td>12</td>\n </tr>";
    html += "\n </table>\n</html>\n";
    size_t size = 0;
    const double seconds = bench::BestOf(3, [&] {
      return bench::CpuSeconds([&] { size = CReportWriter::CrLf(html).size(); });
    });
    std::printf("%9d %12zu  %.4f", channels, size, seconds);
    if (before > 0) std::printf(" (%.1f)", seconds / before);
    std::printf("\n");
    std::fflush(stdout);
    before = seconds;
  }
  std::printf("(x): growth over a quarter of the channels; linear: 4\n");
  return 0;
}
