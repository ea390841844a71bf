// Reopening a work space as it grows: channels and channel samples both four
// times more at each step. Half the channels find their number among the
// samples, half find none, so that every sample is matched against the
// channels still waiting. Prints each reading's time beside a plain copy of
// the same bytes, and the growth per step (4.0: linear in the size). The
// copy grows by more than 4 too once the bytes outgrow the processor's
// caches: the reading's growth is read against the copy's.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "analyzer/document/plenvardoc.h"
#include "bench/benchclock.h"

namespace {

std::vector<uint8_t> WorkSpaceOf(int channels, int points, int samplesPerPoint) {
  CPlenvarDoc doc;
  doc.m_ApList.resize(static_cast<size_t>(channels));
  for (int c = 0; c < channels; ++c) {
    CAPInfo& ap = doc.m_ApList[static_cast<size_t>(c)];
    ap.m_dFreq = 2400 + 0.001 * c;
    ap.m_nChannel = static_cast<int16_t>(c % 0x7FFF);
  }
  for (int p = 0; p < points; ++p) {
    CDataPoint point;
    for (int s = 0; s < samplesPerPoint; ++s) {
      CDssData sample;
      const int c = (p * samplesPerPoint + s) % channels;
      // Odd channels are never heard on their own frequency.
      sample.m_dFreq = 2400 + 0.001 * c + (c % 2 ? 0.5 : 0);
      sample.m_nChannel = static_cast<int16_t>(c % 0x7FFF);
      point.m_Samples.push_back(sample);
    }
    point.m_Header.m_nSamples = static_cast<uint16_t>(samplesPerPoint);
    doc.m_Points.push_back(point);
  }
  doc.m_PointCountPerFile = {points};
  return doc.WorkSpaceBytes();
}

}  // namespace

int main(int argc, char** argv) {
  // No window opens: the reading only needs the application object.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  double before = 0, copiedBefore = 0;
  for (int scale = 1; scale <= 64; scale *= 4) {
    const int channels = 4096 * scale, points = 2500 * scale;
    const std::vector<uint8_t> bytes = WorkSpaceOf(channels, points, 10);
    const double read = bench::BestWallSeconds(3, [&] {
      CPlenvarDoc doc;
      if (!doc.ReadWorkSpaceBytes(bytes)) std::abort();
    });
    std::vector<uint8_t> copy(bytes.size());
    const double reference = bench::BestWallSeconds(3, [&] { std::memcpy(copy.data(), bytes.data(), bytes.size()); });
    std::printf("%6d channels, %7d samples, %6.1f MB: read %.3f s", channels, points * 10,
                static_cast<double>(bytes.size()) / 1e6, read);
    if (before > 0) std::printf(" (x%.1f)", read / before);
    std::printf("; copying the bytes %.4f s", reference);
    if (copiedBefore > 0) std::printf(" (x%.1f)", reference / copiedBefore);
    std::printf("; ratio %.1f\n", read / reference);
    before = read;
    copiedBefore = reference;
  }
  std::printf("(x): growth for four times the channels and samples; goal: near 4\n");
  return 0;
}
