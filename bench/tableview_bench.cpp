// The table view over a survey of 1,001,926 channel samples: the time from
// creating the view to its first picture, and the heap it holds, beside a
// plain virtual model over the same points (a row map and cells formatted
// when asked) shown in a QTableView of the same size, and the ratios.
#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QTableView>

#include <malloc.h>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "analyzer/document/plenvardoc.h"
#include "analyzer/shell/tableview.h"
#include "bench/benchclock.h"

namespace {

constexpr int kFullPoints = 50096;  // 20 samples each
constexpr int kPoints = kFullPoints + 6;  // and 6 with one
constexpr int kRows = kFullPoints * 20 + 6;
constexpr int kWidth = 900;
constexpr int kHeight = 700;

void BuildSurvey(CPlenvarDoc& doc) {
  for (int i = 0; i < kPoints; ++i) {
    CDataPoint p;
    p.m_Header.m_dLon = -2.05 + i * 1e-6;
    p.m_Header.m_dLat = 54.45 + i * 2e-6;
    p.m_Header.m_nFixMode = 2;
    const int samples = i < kFullPoints ? 20 : 1;
    for (int j = 0; j < samples; ++j) {
      CDssData s;
      s.m_nChannel = static_cast<int16_t>(480 + 7 * j);
      s.m_nRssi = static_cast<int16_t>(-40 - (i + j) % 60);
      s.m_dFreq = 2412 + 5 * j;
      p.m_Samples.push_back(s);
    }
    p.m_Header.m_nSamples = static_cast<uint16_t>(samples);
    doc.m_Points.push_back(p);
  }
}

size_t HeapInUse() { return mallinfo2().uordblks; }

// The reference: rows mapped to (point, sample) up front, cells formatted
// by data() for the rows the view paints.
class PlainModel : public QAbstractTableModel {
 public:
  explicit PlainModel(const CPlenvarDoc& doc) : m_doc(doc) {
    for (size_t i = 0; i < doc.m_Points.size(); ++i) {
      const size_t n = doc.m_Points[i].m_Samples.size();
      for (size_t j = 0; j < std::max<size_t>(1, n); ++j)
        m_rows.emplace_back(static_cast<uint32_t>(i), static_cast<uint32_t>(j));
    }
  }
  int rowCount(const QModelIndex&) const override { return static_cast<int>(m_rows.size()); }
  int columnCount(const QModelIndex&) const override { return 7; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole) return {};
    const auto [i, j] = m_rows[static_cast<size_t>(index.row())];
    const CDataPoint& p = m_doc.m_Points[i];
    const CDssData* s = j < p.m_Samples.size() ? &p.m_Samples[j] : nullptr;
    char text[64] = {};
    switch (index.column()) {
      case 0: std::snprintf(text, sizeof text, "%u", i); break;
      case 1: std::snprintf(text, sizeof text, "%3.5f", p.m_Header.m_dLon); break;
      case 2: std::snprintf(text, sizeof text, "%3.5f", p.m_Header.m_dLat); break;
      case 3: return "3D";
      case 4: if (s) std::snprintf(text, sizeof text, "%6.1f", static_cast<double>(s->m_nRssi)); break;
      case 5: if (s) std::snprintf(text, sizeof text, "%d", static_cast<uint16_t>(s->m_nChannel)); break;
      default: if (s) std::snprintf(text, sizeof text, "%5.4f MHz", s->m_dFreq); break;
    }
    return QString::fromLatin1(text);
  }

 private:
  const CPlenvarDoc& m_doc;
  std::vector<std::pair<uint32_t, uint32_t>> m_rows;
};

struct Figure {
  double ms = 0;
  double mb = 0;
};

// Creates, shows and paints once; the heap still held while it is shown.
template <typename Show>
Figure Measure(Show show) {
  Figure figure;
  const size_t before = HeapInUse();
  const double start = bench::ThreadCpuMs();
  auto shown = show();
  figure.ms = bench::ThreadCpuMs() - start;
  figure.mb = (static_cast<double>(HeapInUse()) - static_cast<double>(before)) / 1e6;
  return figure;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  CPlenvarDoc doc;
  BuildSurvey(doc);

  const auto reference = [&] {
    auto model = std::make_unique<PlainModel>(doc);
    auto table = std::make_unique<QTableView>();
    table->verticalHeader()->hide();
    table->setModel(model.get());
    table->resize(kWidth, kHeight);
    const QImage picture = table->grab().toImage();
    return std::make_pair(std::move(model), std::move(table));
  };
  const auto ours = [&] {
    auto view = std::make_unique<CTableView>();
    view->AttachDocument(&doc);
    view->resize(kWidth, kHeight);
    view->OnInitialUpdate();
    const QImage picture = view->grab().toImage();
    if (view->m_nRows != kRows) std::fprintf(stderr, "the view shows %d rows\n", view->m_nRows);
    return view;
  };
  // Once each before measuring: fonts, styles and the allocator warmed.
  reference();
  ours();
  Figure ref, our;
  for (int run = 0; run < 5; ++run) {
    const Figure r = Measure(reference);
    const Figure o = Measure(ours);
    if (run == 0 || r.ms < ref.ms) ref = r;
    if (run == 0 || o.ms < our.ms) our = o;
  }
  std::printf("table view of %d rows, %d x %d, first picture (best of 5, thread time)\n", kRows, kWidth,
              kHeight);
  std::printf("%-44s %10s %10s\n", "", "ms", "MB held");
  std::printf("%-44s %10.2f %10.1f\n", "reference: plain virtual model in a QTableView", ref.ms, ref.mb);
  std::printf("%-44s %10.2f %10.1f\n", "table view", our.ms, our.mb);
  std::printf("%-44s %10.2f %10.2f\n", "ratio", our.ms / ref.ms, our.mb / ref.mb);
  return 0;
}
