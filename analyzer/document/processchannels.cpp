// The per-channel processing thread: base-station search, path-loss fit and
// predicted grid of every channel.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "analyzer/controls/progressdialog.h"
#include "analyzer/document/analysisthreads.h"
#include "analyzer/document/paneslink.h"
#include "analyzer/document/plenvardoc.h"
#include "analyzer/document/propagation.h"
#include "analyzer/records/geodesy.h"
#include "platform/parallel.h"
#include "platform/thread.h"
#include "platform/wnd.h"
#include "platform/units.h"

namespace {

constexpr int kSide = 31;  // candidates per axis of the station search
constexpr int kCandidates = kSide * kSide;
constexpr size_t kMinLocalMeans = 20;  // a channel needs more than this
constexpr int kGridNodes = 50;
constexpr double kNoSignalDbm = -125.0;
// With this many local means above it, the weak ones leave the search.
constexpr double kSearchFloorDbm = -116.0;
// Channels fitted at a time, each on a thread of its own.
constexpr size_t kFitThreads = 8;
constexpr int kSearchCrowd = 500;

// The fit's arrays, over every local mean of a channel, are taken from the
// system and given back to it when freed: from the shared heap, what one
// channel's fit freed stayed with the process, on whichever thread had
// held it, while the next channels were fitted.
using Doubles = BigVector<double>;

struct Working {
  Doubles y, x, level;
};

// The working points in radians with the cosines of their latitudes
// (degrees only), worked out once for the many stations the refinement may
// try; kept side by side by component, as the loops over stand-ins read
// them two points at a time.
struct Places {
  Doubles lat, lon, cosLat;

  void Resize(size_t n) { lat.resize(n), lon.resize(n), cosLat.resize(n); }
  void Set(size_t k, const geodesy::Position& p) { lat[k] = p.lat, lon[k] = p.lon, cosLat[k] = p.cosLat; }
  geodesy::Position operator[](size_t k) const { return {lat[k], lon[k], cosLat[k]}; }
};

double Mean(const Doubles& v) {
  return CPlenvarDoc::MeanDouble(v.data(), static_cast<int>(v.size()));
}

// Threads the fits may use between them. A channel worker holds one while
// it has channels to fit; a channel's loops over candidates borrow what is
// left, so that the last channels of a run do not go on alone on one
// thread each while the other processors idle.
class ThreadBudget {
 public:
  explicit ThreadBudget(int total) : m_free(total) {}

  // Up to most threads, none when none are free.
  int Take(int most) {
    int free = m_free.load();
    for (;;) {
      const int n = std::clamp(free, 0, most);
      if (n == 0) return 0;
      if (m_free.compare_exchange_weak(free, free - n)) return n;
    }
  }
  void Give(int n) { m_free += n; }
  int Free() const { return m_free.load(); }

 private:
  std::atomic<int> m_free;
};

ThreadBudget& Budget() {
  static ThreadBudget budget(static_cast<int>(platform::ThreadsFor(kFitThreads, 1, kFitThreads)));
  return budget;
}

// body(begin, end, state) for consecutive ranges of at most chunk of the
// items, on this thread and on as many borrowed ones as are free; each
// thread that takes a range makes its state with make() once, for all the
// ranges it takes. Each item is worked out whole by one thread, so what it
// gives does not depend on how many took part.
template <class Make, class Body>
void ForEachChunkWith(size_t items, size_t chunk, const Make& make, const Body& body) {
  const size_t chunks = (items + chunk - 1) / chunk;
  const int extra = chunks > 1 ? Budget().Take(static_cast<int>(std::min<size_t>(chunks - 1, kFitThreads - 1))) : 0;
  std::atomic<size_t> next{0};
  platform::RunPieces(static_cast<unsigned>(extra) + 1, [&](unsigned) {
    propagation::PrepareVectorUnit();
    std::optional<decltype(make())> state;
    for (size_t begin = next.fetch_add(chunk); begin < items; begin = next.fetch_add(chunk)) {
      if (!state) state.emplace(make());
      body(begin, std::min(items, begin + chunk), *state);
    }
  });
  Budget().Give(extra);
}

// body(begin, end) as above, without a state.
template <class Body>
void ForEachChunk(size_t items, size_t chunk, const Body& body) {
  ForEachChunkWith(items, chunk, [] { return 0; }, [&](size_t begin, size_t end, int) { body(begin, end); });
}

// Local means a thread takes at a time in loops over every one.
constexpr size_t kPointChunk = 8192;

// Two doubles side by side: the loops over stand-ins run on both halves of
// a vector register at once (SSE2, which every x86-64 has; elsewhere the
// compiler splits the pairs).
using Pair = double __attribute__((vector_size(16)));
using PairBits = long long __attribute__((vector_size(16)));

Pair Abs(Pair v) { return reinterpret_cast<Pair>(reinterpret_cast<PairBits>(v) & 0x7fffffffffffffffLL); }
Pair Min(Pair a, Pair b) { return a < b ? a : b; }
Pair Max(Pair a, Pair b) { return a > b ? a : b; }
Pair Sqrt(Pair v) { return Pair{std::sqrt(v[0]), std::sqrt(v[1])}; }

// The natural logarithms of two positive normal numbers to within 1e-9:
// the exponent's multiple of ln 2 plus the series 2 atanh t of the
// mantissa taken into [sqrt(1/2), sqrt(2)), where t stays below 0.1716 and
// the terms left out sum to under 7.1e-10.
Pair LnWithin1e9(Pair v) {
  const PairBits bits = reinterpret_cast<PairBits>(v);
  // The exponent field as a double: its bits under those of 2^52.
  Pair exponent = reinterpret_cast<Pair>(((bits >> 52) & 0x7ff) | 0x4330000000000000LL) - (0x1p52 + 1023);
  Pair m = reinterpret_cast<Pair>((bits & 0xfffffffffffffLL) | 0x3ff0000000000000LL);
  const PairBits high = m > std::numbers::sqrt2;
  m = high ? m * 0.5 : m;
  exponent = high ? exponent + 1 : exponent;
  const Pair t = (m - 1) / (m + 1);
  const Pair t2 = t * t;
  const Pair series = 2 * t * (1 + t2 * (1.0 / 3 + t2 * (1.0 / 5 + t2 * (1.0 / 7 + t2 * (1.0 / 9)))));
  return exponent * std::numbers::ln2 + series;
}

constexpr double kHalfLog10e = 0.5 * std::numbers::log10e;

// The sums of a least-squares slope of levels on logarithms of distances,
// over stand-ins for the logarithms, each known to lie within eps of the
// exact one.
struct SlopeSums {
  double s1 = 0, s2 = 0, sxy = 0, sxyAbs = 0;
  // Where stand-in k is within eps + extra_k rather than eps: the sums of
  // extra_k, of its square, and of it times the centred level's size.
  double extra = 0, extra2 = 0, centredExtra = 0;
};

// The sums over the points k (all `points`, or those listed in only), with
// centred(k) a level less the levels' mean and logs(k, k1) the stand-ins
// of points k and k1 (k1 is k again for an odd last point, which is then
// counted once; a stand-in of 0 leaves its point out).
template <class Centred, class Logs>
SlopeSums SumsInPairs(size_t points, const Centred& centred, const Logs& logs,
                      const std::vector<size_t>* only = nullptr) {
  const size_t n = only ? only->size() : points;
  auto point = [&](size_t j) { return only ? (*only)[j] : j; };
  Pair s1{}, s2{}, sxy{}, sxyAbs{};
  for (size_t j = 0; j < n; j += 2) {
    const size_t k = point(j), k1 = point(j + 1 < n ? j + 1 : j);
    Pair lk = logs(k, k1);
    Pair c = {centred(k), centred(k1)};
    if (k1 == k) lk[1] = c[1] = 0;
    s1 += lk;
    s2 += lk * lk;
    const Pair term = c * lk;
    sxy += term;
    sxyAbs += Abs(term);
  }
  return {s1[0] + s1[1], s2[0] + s2[1], sxy[0] + sxy[1], sxyAbs[0] + sxyAbs[1]};
}

// Bounds on the slope that the exact logarithms give, as SlopeAboutMeans
// works it out, from the sums over count stand-ins; absCentred is the sum
// of the levels' distances from their mean. The levels' side of the fit
// moves by at most the sum of each level's distance times its stand-in's
// margin, the root of the logarithms' spread by at most the root of the
// sum of the squared margins; rounding, of the stand-in's sums as of the
// exact slope's, adds a few parts in 1e16 per point of the sums involved,
// taken here a few times over. False when the spread may vanish or the
// sums are no numbers.
bool SlopeBounds(const SlopeSums& sums, size_t points, double absCentred, double eps, double& least,
                 double& most) {
  if (points == 0) return false;
  const double count = static_cast<double>(points);
  const double rounding = 1e-15 * count;
  const double spreadRounding = rounding * sums.s2 + 1e-300;
  const double spread = sums.s2 - sums.s1 * sums.s1 / count;
  const double shift = std::sqrt(count * eps * eps + 2 * eps * sums.extra + sums.extra2);
  const double rootLow = std::sqrt(std::max(0.0, spread - spreadRounding)) - shift;
  if (!(rootLow > 0)) return false;
  const double low = rootLow * rootLow - spreadRounding;
  if (!(low > 0)) return false;
  const double rootHigh = std::sqrt(spread + spreadRounding) + shift;
  const double high = rootHigh * rootHigh + spreadRounding;
  const double margin = eps * absCentred + sums.centredExtra;
  const double reach = margin + rounding * (sums.sxyAbs + margin);
  const double crossLow = sums.sxy - reach, crossHigh = sums.sxy + reach;
  const double slopes[4] = {crossLow / low, crossLow / high, crossHigh / low, crossHigh / high};
  least = std::min(std::min(slopes[0], slopes[1]), std::min(slopes[2], slopes[3]));
  most = std::max(std::max(slopes[0], slopes[1]), std::max(slopes[2], slopes[3]));
  return std::isfinite(least) && std::isfinite(most);
}

// Fit error of the candidates (Yc[c / 31], Xc[c % 31]) on a plane in
// metres: the length of the gradient of the residuals of the path-loss line
// fitted at the candidate.
//
// Only the order of the errors matters (the best candidate, and the order
// in which the refinement tries the others), and most candidates are far
// apart in it. So each error is first bounded, from logarithms within
// 1e-9 and the bounds of the slope they give, and worked out exactly only
// where the bounds leave the order open.
class CandidateErrors {
 public:
  // place(k) is local mean k's position (y, x) on the search's plane.
  template <class Place>
  CandidateErrors(const Doubles& level, const Place& place, double meanLevel, const double* yc,
                  const double* xc)
      : m_meanLevel(meanLevel), m_err(kCandidates), m_low(kCandidates), m_high(kCandidates),
        m_exact(kCandidates, 0) {
    std::copy(yc, yc + kSide, m_yc);
    std::copy(xc, xc + kSide, m_xc);
    const size_t n = level.size();
    const auto above = static_cast<size_t>(
        std::count_if(level.begin(), level.end(), [](double l) { return l > kSearchFloorDbm; }));
    const bool crowd = above >= static_cast<size_t>(kSearchCrowd);
    auto takesPart = [&](size_t k) { return !crowd || level[k] > kSearchFloorDbm; };
    // The local means taking part, side by side: each range of them from
    // where the ranges before it end.
    const size_t p = crowd ? above : n;
    const size_t ranges = (n + kPointChunk - 1) / kPointChunk;
    std::vector<size_t> from(ranges + 1, 0);
    for (size_t r = 0; r < ranges; ++r) {
      from[r + 1] = from[r];
      for (size_t k = r * kPointChunk; k < std::min(n, (r + 1) * kPointChunk); ++k) from[r + 1] += takesPart(k) ? 1 : 0;
    }
    m_y.resize(p), m_x.resize(p), m_level.resize(p);
    ForEachChunk(ranges, 1, [&](size_t first, size_t last) {
      for (size_t r = first; r < last; ++r) {
        size_t t = from[r];
        for (size_t k = r * kPointChunk; k < std::min(n, (r + 1) * kPointChunk); ++k) {
          if (!takesPart(k)) continue;
          std::tie(m_y[t], m_x[t]) = place(k);
          m_level[t++] = level[k];
        }
      }
    });
    // The levels' mean, for every candidate that keeps them all.
    m_levelMean = CPlenvarDoc::MeanDouble(m_level.data(), static_cast<int>(p));
    for (size_t t = 0; t < p; ++t) {
      m_absCentred += std::fabs(Centred(t));
      m_absLevel += std::fabs(m_level[t]);
    }

    ForEachChunkWith(kCandidates, kSide, [] { return Scratch(); }, [&](size_t begin, size_t end, Scratch& scratch) {
      for (size_t c = begin; c < end; ++c)
        if (!Bound(c, scratch)) SetExact(c, Exact(c, scratch));
    });
    // The best candidate: every one that may come below the least upper
    // bound.
    if (const std::optional<double> lowest = Extreme(m_high, std::less<double>()))
      Settle([&](size_t c) { return m_low[c] <= *lowest; });
  }

  // The errors, exact wherever the order of the candidates taken so far
  // depends on them: elsewhere a value between the bounds, above every
  // exact error it must follow.
  const std::vector<double>& Errors() const { return m_err; }

  // Makes exact the errors of the first `count` candidates of the
  // refinement's order (and of the largest, which ends that order).
  void SettleFirst(size_t count) {
    std::vector<double> highs;
    for (size_t c = 0; c < m_high.size(); ++c)
      if (!std::isnan(m_err[c])) highs.push_back(m_high[c]);
    if (highs.empty()) return;
    const size_t k = std::min(count + 1, highs.size() - 1);
    std::nth_element(highs.begin(), highs.begin() + static_cast<std::ptrdiff_t>(k), highs.end());
    const double limit = highs[k];
    const double largestLow = *LargestLow();
    Settle([&](size_t c) { return m_low[c] <= limit || m_high[c] >= largestLow; });
  }

  // Makes exact the errors of the candidates marked, and of the largest.
  void SettleMarked(const std::vector<char>& marked) {
    const std::optional<double> largestLow = LargestLow();
    Settle([&](size_t c) { return marked[c] != 0 || (largestLow && m_high[c] >= *largestLow); });
  }

 private:
  // A thread's distances to one candidate and their logarithms (the
  // logarithms' stand-ins, or the exact ones), worked out once for both
  // passes over the local means.
  struct Scratch {
    Doubles d, lk;
  };

  double Centred(size_t t) const { return m_level[t] - m_levelMean; }

  void SetExact(size_t c, double err) {
    m_err[c] = m_low[c] = m_high[c] = err;
    m_exact[c] = 1;
  }

  // The smallest or largest of the bounds of the candidates that have an
  // error (those without one are exact and never taken); empty when none
  // has.
  template <class Better>
  std::optional<double> Extreme(const std::vector<double>& bounds, const Better& better) const {
    std::optional<double> extreme;
    for (size_t c = 0; c < bounds.size(); ++c)
      if (!std::isnan(m_err[c]) && (!extreme || better(bounds[c], *extreme))) extreme = bounds[c];
    return extreme;
  }
  std::optional<double> LargestLow() const { return Extreme(m_low, std::greater<double>()); }

  template <class Wanted>
  void Settle(const Wanted& wanted) {
    std::vector<size_t> open;
    for (size_t c = 0; c < static_cast<size_t>(kCandidates); ++c)
      if (!m_exact[c] && wanted(c)) open.push_back(c);
    ForEachChunkWith(open.size(), 4, [] { return Scratch(); }, [&](size_t begin, size_t end, Scratch& scratch) {
      for (size_t i = begin; i < end; ++i) SetExact(open[i], Exact(open[i], scratch));
    });
  }

  double Exact(size_t c, Scratch& s) const {
    const size_t p = m_level.size();
    const int m = static_cast<int>(p);
    const double y0 = m_yc[c / kSide];
    const double x0 = m_xc[c % kSide];
    auto distance = [&](size_t t) {
      const double dy = m_y[t] - y0;
      const double dx = m_x[t] - x0;
      return std::sqrt(dy * dy + dx * dx);
    };
    s.d.resize(p), s.lk.resize(p);
    bool onMean = false;
    for (size_t t = 0; t < p; ++t) {
      const double dist = distance(t);
      onMean = onMean || dist == 0;
      s.d[t] = dist;
      s.lk[t] = std::log10(dist);
    }
    if (onMean) return ExactWithoutMeansOn(s, y0, x0);
    const double lkMean = CPlenvarDoc::MeanDouble(s.lk.data(), m);
    const double b = propagation::SlopeAboutMeans(m_level.data(), s.lk.data(), m, m_levelMean, lkMean);
    const double a = m_meanLevel - b * lkMean;
    double gx = 0, gy = 0;
    for (size_t t = 0; t < p; ++t) {
      const double e = m_level[t] - b * s.lk[t] - a;
      gx += e * (m_x[t] - x0) / s.d[t];
      gy += e * (m_y[t] - y0) / s.d[t];
    }
    return std::sqrt(gx * gx + gy * gy);
  }

  // The error of a candidate (y0, x0) that stands on a local mean taking
  // part, from the distances and logarithms in s: that mean has neither a
  // logarithm nor a direction, and the candidate's line is that of the
  // others, worked out as Exact works out a line over all, in the same
  // order (the intercept still from the channel's mean level). No number
  // where no line is left.
  double ExactWithoutMeansOn(const Scratch& s, double y0, double x0) const {
    const size_t p = m_level.size();
    auto kept = [&](size_t t) { return s.d[t] != 0; };
    int count = 0;
    for (size_t t = 0; t < p; ++t) count += kept(t) ? 1 : 0;
    if (count == 0) return std::numeric_limits<double>::quiet_NaN();
    double levelMean = 0, lkMean = 0;
    for (size_t t = 0; t < p; ++t)
      if (kept(t)) levelMean += m_level[t] / count;
    for (size_t t = 0; t < p; ++t)
      if (kept(t)) lkMean += s.lk[t] / count;
    double sxy = 0, sxx = 0;
    for (size_t t = 0; t < p; ++t) {
      if (!kept(t)) continue;
      sxy += (m_level[t] - levelMean) * s.lk[t];
      sxx += (s.lk[t] - lkMean) * s.lk[t];
    }
    const double b = sxx == 0 ? 0 : sxy / sxx;
    const double a = m_meanLevel - b * lkMean;
    double gx = 0, gy = 0;
    for (size_t t = 0; t < p; ++t) {
      if (!kept(t)) continue;
      const double e = m_level[t] - b * s.lk[t] - a;
      gx += e * (m_x[t] - x0) / s.d[t];
      gy += e * (m_y[t] - y0) / s.d[t];
    }
    return std::sqrt(gx * gx + gy * gy);
  }

  // Bounds of candidate c's error, from the logarithms within 1e-9: the
  // slope within its bounds, each residual then within what the slope's and
  // the logarithms' margins allow, the gradient within the sum of those
  // (each direction is a unit vector, worked out exactly), and the rounding
  // of every sum a few times over. False where that cannot be told (a mean
  // under the candidate, distances no float can hold, no numbers).
  bool Bound(size_t c, Scratch& s) {
    const size_t p = m_level.size();
    const double y0 = m_yc[c / kSide];
    const double x0 = m_xc[c % kSide];
    Pair qMin = {HUGE_VAL, HUGE_VAL}, qMax{};
    s.d.resize(p), s.lk.resize(p);
    // The arrays and the mean as locals: the stores to the scratch arrays
    // would otherwise have the loop read them all again at every point.
    const double* const ys = m_y.data();
    const double* const xs = m_x.data();
    const double* const level = m_level.data();
    const double levelMean = m_levelMean;
    double* const ds = s.d.data();
    double* const lks = s.lk.data();
    const SlopeSums sums = SumsInPairs(p, [&](size_t t) { return level[t] - levelMean; }, [&](size_t t, size_t t1) {
      const Pair dy = Pair{ys[t], ys[t1]} - y0;
      const Pair dx = Pair{xs[t], xs[t1]} - x0;
      const Pair q = dy * dy + dx * dx;
      qMin = Min(qMin, q);
      qMax = Max(qMax, q);
      const Pair lk = kHalfLog10e * LnWithin1e9(q);
      const Pair d = Sqrt(q);
      ds[t] = d[0], ds[t1] = d[1];
      lks[t] = lk[0], lks[t1] = lk[1];
      return lk;
    });
    // Also for no numbers, which leave the sums no numbers.
    if (!(std::min(qMin[0], qMin[1]) >= 1e-200 && std::max(qMax[0], qMax[1]) <= 1e300)) return false;
    // The logarithm's margin and the rounding of log10 and sqrt.
    const double eps = kHalfLog10e * 1e-9 + 1e-13;
    double least = 0, most = 0;
    if (!SlopeBounds(sums, p, m_absCentred, eps, least, most)) return false;
    const double b = (least + most) / 2;
    const double db = (most - least) / 2;
    const double count = static_cast<double>(p);
    const double lkMean = sums.s1 / count;
    const double a = m_meanLevel - b * lkMean;
    double gx = 0, gy = 0, absE = 0, spreadLk = 0, absLk = 0;
    for (size_t t = 0; t < p; ++t) {
      const double e = level[t] - b * lks[t] - a;
      gx += e * ((xs[t] - x0) / ds[t]);
      gy += e * ((ys[t] - y0) / ds[t]);
      absE += std::fabs(e);
      spreadLk += std::fabs(lks[t] - lkMean);
      absLk += std::fabs(lks[t]);
    }
    // The mean logarithm as well as each one within this.
    const double eps2 = eps + 1e-15 * absLk;
    const double slopeMost = std::fabs(b) + db;
    const double drift = db * (spreadLk + 2 * eps2 * count) + 2 * eps2 * slopeMost * count;
    const double rounding = 1e-14 * (m_absLevel + slopeMost * (absLk + eps2 * count) +
                                     count * (std::fabs(a) + std::fabs(m_meanLevel) + slopeMost * std::fabs(lkMean))) +
                            4e-15 * count * (absE + drift);
    const double err = std::sqrt(gx * gx + gy * gy);
    const double reach = 1.5 * (drift + rounding) + 1e-15 * err + 1e-300;
    if (!std::isfinite(err + reach)) return false;
    m_err[c] = err;
    m_low[c] = err - reach;
    m_high[c] = err + reach;
    return true;
  }

  double m_meanLevel;
  double m_yc[kSide], m_xc[kSide];
  Doubles m_y, m_x, m_level;
  double m_levelMean = 0, m_absCentred = 0, m_absLevel = 0;
  std::vector<double> m_err, m_low, m_high;
  std::vector<char> m_exact;
};

// Half-width in metres of the candidate window around the strongest local
// mean: the stronger it is, the closer the station must be.
double WindowHalfWidth(double strongest) {
  if (strongest > -10) return 50;
  if (strongest > -20) return 80;
  if (strongest > -30) return 100;
  return 200;
}

struct Search {
  std::shared_ptr<CandidateErrors> errors;
  double yvals[kSide];
  double xvals[kSide];
  int best = 0;
  double meanLevel = 0;
};

Search StationSearch(const Working& w, bool projected, double ymin, double ymax, double xmin,
                     double xmax, size_t s, double strongest) {
  Search r;
  const double win = WindowHalfWidth(strongest);
  r.meanLevel = Mean(w.level);
  if (projected) {
    double hy = (ymax - ymin) / 4;
    double hx = (xmax - xmin) / 4;
    if (win < 100) {
      hy = std::min(hy, win);
      hx = std::min(hx, win);
    }
    CPlenvarDoc::Linspace(r.yvals, w.y[s] - hy, w.y[s] + hy, kSide);
    CPlenvarDoc::Linspace(r.xvals, w.x[s] - hx, w.x[s] + hx, kSide);
    r.errors = std::make_shared<CandidateErrors>(
        w.level, [&](size_t k) { return std::pair{w.y[k], w.x[k]}; }, r.meanLevel, r.yvals, r.xvals);
  } else {
    // The search runs on a local plane in metres anchored at the box's
    // corner; its window is then laid over the degrees.
    auto place = [&](size_t k) {
      return std::pair{CPlenvarDoc::GreatCircleDistance(ymin, xmin, w.y[k], xmin),
                       CPlenvarDoc::GreatCircleDistance(ymin, xmin, ymin, w.x[k])};
    };
    const auto [ys, xs] = place(s);
    const double ey = CPlenvarDoc::GreatCircleDistance(ymin, xmin, ymax, xmin);
    const double ex = CPlenvarDoc::GreatCircleDistance(ymin, xmin, ymin, xmax);
    double hy = ey / 4, hx = ex / 4;
    double ry = 1, rx = 1;
    if (win < 100) {
      if (win < hy) ry = win / hy, hy = win;
      if (win < hx) rx = win / hx, hx = win;
    }
    double ytab[kSide], xtab[kSide];
    CPlenvarDoc::Linspace(ytab, ys - hy, ys + hy, kSide);
    CPlenvarDoc::Linspace(xtab, xs - hx, xs + hx, kSide);
    r.errors = std::make_shared<CandidateErrors>(w.level, place, r.meanLevel, ytab, xtab);
    const double hyd = ry * (ymax - ymin) / 4;
    const double hxd = rx * (xmax - xmin) / 4;
    CPlenvarDoc::Linspace(r.yvals, w.y[s] - hyd, w.y[s] + hyd, kSide);
    CPlenvarDoc::Linspace(r.xvals, w.x[s] - hxd, w.x[s] + hxd, kSide);
  }
  r.best = CPlenvarDoc::ArgMinDouble(r.errors->Errors().data(), kCandidates);
  return r;
}

// The working points by square cells no narrower than the fill's
// threshold, so that a track sample need only look at the points of its
// own cell and the eight around it. The cells are a little wider than the
// threshold and few enough for the rounding of a position's cell to stay
// far below a cell's width; any point within the threshold on both axes is
// then at most one cell away. Points that are no finite position are never
// near anything and stay out. Points are numbered below kMost.
class NearIndex {
 public:
  static constexpr size_t kMost = UINT32_MAX;

  NearIndex(double y0, double spanY, double x0, double spanX, double threshold, size_t points)
      : m_y0(y0), m_x0(x0) {
    m_cell = std::max({threshold * (1 + 1e-6), spanY / 0x1p28, spanX / 0x1p28});
    // About a cell a point: more would cost more memory than the points.
    const double most = static_cast<double>(points) + 64;
    for (;;) {
      m_rows = static_cast<size_t>(spanY / m_cell) + 1;
      m_cols = static_cast<size_t>(spanX / m_cell) + 1;
      if (static_cast<double>(m_rows) * static_cast<double>(m_cols) <= most) break;
      m_cell *= 2;
    }
    m_head.assign(m_rows * m_cols, kNone);
    m_next.reserve(points);
  }

  void Add(double y, double x, size_t k) {
    if (!std::isfinite(y) || !std::isfinite(x)) return;
    if (m_next.size() <= k) m_next.resize(k + 1, kNone);
    const size_t c = Row(y) * m_cols + Col(x);
    m_next[k] = m_head[c];
    m_head[c] = static_cast<uint32_t>(k);
  }

  // Whether near(k) holds for any point k in the cells around (y, x).
  template <class Near>
  bool Any(double y, double x, const Near& near) const {
    const size_t r = Row(y), c = Col(x);
    for (size_t i = r == 0 ? 0 : r - 1; i <= r + 1 && i < m_rows; ++i)
      for (size_t j = c == 0 ? 0 : c - 1; j <= c + 1 && j < m_cols; ++j)
        for (uint32_t k = m_head[i * m_cols + j]; k != kNone; k = m_next[k])
          if (near(size_t{k})) return true;
    return false;
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  static size_t Clamp(double q, size_t n) {
    if (!(q > 0)) return 0;
    return std::min(static_cast<size_t>(std::min(q, 0x1p40)), n - 1);
  }
  size_t Row(double y) const { return Clamp(std::floor((y - m_y0) / m_cell), m_rows); }
  size_t Col(double x) const { return Clamp(std::floor((x - m_x0) / m_cell), m_cols); }

  double m_y0, m_x0, m_cell = 1;
  size_t m_rows = 1, m_cols = 1;
  BigVector<uint32_t> m_head, m_next;
};

// Where the channel was not heard although the track passed: points of
// no signal, so the fit and the grid fall off there. Returns how many were
// appended to w.
int NoSignalFill(const ChannelFitInput& in, const CDataList& track, bool projected,
                 double ymin, double ymax, double xmin, double xmax, Working& w) {
  if (in.sampleCount >= track.size()) return 0;
  // The track samples inside the box, read from the track as they are
  // needed.
  auto isInside = [&](const CData& t) {
    const double dy = t.m_dLat - ymin;
    const double dx = t.m_dLon - xmin;
    return dy >= 0 && dy <= ymax - ymin && dx >= 0 && dx <= xmax - xmin;
  };
  size_t inside = 0;
  for (const CData& t : track) inside += isInside(t) ? 1 : 0;
  if (inside <= in.sampleCount) return 0;
  double threshold = 6000 / in.freqMHz;
  if (!projected) {
    const double dyBox = ymax - ymin;
    const double dxBox = xmax - xmin;
    const double ey = CPlenvarDoc::GreatCircleDistance(ymin, xmin, ymin + dyBox, xmin);
    const double ex = CPlenvarDoc::GreatCircleDistance(ymin, xmin, ymin, xmin + dxBox);
    threshold = (3192 / in.freqMHz) * 2 * (dyBox + dxBox) / std::sqrt(ey * ey + ex * ex);
  }
  // A box of no size gives no threshold; every track sample would pass.
  if (std::isnan(threshold)) return 0;
  // The points of no signal, kept apart until the fill ends so that the
  // working arrays grow once: point k of the fill is w's point k while k is
  // below `base`, else added[k - base].
  struct Place {
    double y, x;
  };
  const size_t base = w.level.size();
  BigVector<Place> added;
  auto at = [&](size_t k) { return k < base ? Place{w.y[k], w.x[k]} : added[k - base]; };
  auto near = [&](size_t k, const CData& t) {
    const Place p = at(k);
    return std::fabs(p.y - t.m_dLat) + std::fabs(p.x - t.m_dLon) < threshold;
  };
  const bool wild =
      !std::isfinite(threshold) || !std::isfinite(ymax - ymin) || !std::isfinite(xmax - xmin) ||
      base + inside >= NearIndex::kMost;
  if (wild) {
    // Only wild positions or frequencies get here: look at every point.
    for (const CData& t : track) {
      if (!isInside(t)) continue;
      bool close = false;
      for (size_t k = 0; k < base + added.size() && !close; ++k) close = near(k, t);
      if (!close) added.push_back({t.m_dLat, t.m_dLon});
    }
  } else if (threshold <= 0) {
    // Nothing is nearer than no distance at all.
    for (const CData& t : track)
      if (isInside(t)) added.push_back({t.m_dLat, t.m_dLon});
  } else {
    // Which track samples inside lie near no local mean, each on its own,
    // side by side.
    BigVector<uint8_t> farFromMeans(track.size());
    size_t far = 0;
    {
      NearIndex means(ymin, ymax - ymin, xmin, xmax - xmin, threshold, base);
      for (size_t k = 0; k < base; ++k) means.Add(w.y[k], w.x[k], k);
      ForEachChunk(track.size(), kPointChunk, [&](size_t first, size_t last) {
        CDataList::Cursor cursor(track);
        for (size_t i = first; i < last; ++i) {
          const CData t = cursor[i];
          farFromMeans[i] =
              isInside(t) && !means.Any(t.m_dLat, t.m_dLon, [&](size_t k) { return near(k, t); });
        }
      });
      for (uint8_t f : farFromMeans) far += f;
    }
    // Then, in order, each of those near no point of no signal before it
    // becomes one.
    NearIndex noSignal(ymin, ymax - ymin, xmin, xmax - xmin, threshold, far);
    size_t i = 0;
    for (const CData& t : track) {
      if (!farFromMeans[i++]) continue;
      if (noSignal.Any(t.m_dLat, t.m_dLon, [&](size_t k) { return near(base + k, t); })) continue;
      noSignal.Add(t.m_dLat, t.m_dLon, added.size());
      added.push_back({t.m_dLat, t.m_dLon});
    }
  }
  // One array at a time, each grown to its final size at once.
  auto grow = [&](Doubles& v, auto value) {
    Doubles grown;
    grown.reserve(base + added.size());
    grown.assign(v.begin(), v.end());
    Doubles().swap(v);
    for (const Place& p : added) grown.push_back(value(p));
    v = std::move(grown);
  };
  if (!added.empty()) {
    grow(w.y, [](const Place& p) { return p.y; });
    grow(w.x, [](const Place& p) { return p.x; });
    grow(w.level, [](const Place&) { return kNoSignalDbm; });
  }
  return static_cast<int>(added.size());
}

// Base-10 logarithms of the distances from every working point to the
// station plus extra metres: the refinement's 1e-20, which gives a point on
// the station a logarithm of -20; without it such a point's logarithm is
// minus infinity, and the line is fitted without it. In degrees the points'
// radians and cosines come from places, worked out once for the many
// stations the refinement may try.
void StationLogs(const Working& w, const Places& places, bool projected, double bsY,
                 double bsX, double extra, Doubles& logs) {
  logs.resize(w.level.size());
  const geodesy::Position station = geodesy::MakePosition(bsY, bsX);
  ForEachChunk(w.level.size(), kPointChunk, [&](size_t first, size_t last) {
    for (size_t k = first; k < last; ++k) {
      double d;
      if (projected) {
        const double dy = w.y[k] - bsY;
        const double dx = w.x[k] - bsX;
        d = std::sqrt(dy * dy + dx * dx);
      } else {
        d = geodesy::Distance(places[k], station);
      }
      logs[k] = std::log10(d + extra);
    }
  });
}

double Slope(const Working& w, const Doubles& logs) { return propagation::LineSlope(w.level, logs); }

bool InWindow(double b) { return -19 < b && b < 15; }

// The order in which the refinement tries the candidates after the best:
// what repeated ArgMinDouble picks give when each one tried is pushed up to
// the largest error.
std::vector<int> TryOrder(std::vector<double> err, int best) {
  const double emax = MaxDouble(err.data(), kCandidates);
  std::vector<int> order;
  order.reserve(kCandidates);
  int current = best;
  for (int passes = 0; passes < kCandidates; ++passes) {
    err[static_cast<size_t>(current)] = emax;
    current = CPlenvarDoc::ArgMinDouble(err.data(), kCandidates);
    order.push_back(current);
  }
  return order;
}

// Whether the path-loss slope at a station surely lies inside the window
// that the refinement passes over, told without a sine, arc tangent or
// logarithm of the library per point: each logarithm of a distance is
// replaced by one known to lie within a margin of it, and SlopeBounds
// follows. Wherever the margins cannot be trusted (distances under a
// centimetre or above a few hundred kilometres, positions that are no
// numbers) the answer is no, and the caller works out the exact slope.
class SlopeWindowCheck {
 public:
  SlopeWindowCheck(const Working& w, const Places& places, bool projected)
      : m_w(w), m_places(places), m_projected(projected) {
    const size_t n = w.level.size();
    // The levels less their mean, as the exact slope takes them.
    m_mean = CPlenvarDoc::MeanDouble(w.level.data(), static_cast<int>(n));
    for (size_t k = 0; k < n; ++k) m_absCentred += std::fabs(Centred(k));
  }

  bool SurelyInWindow(double bsY, double bsX) const {
    SlopeSums sums;
    double eps = 0;
    return StandIns(bsY, bsX, 0, nullptr, nullptr, sums, eps) && Inside(sums, eps);
  }

  // The same answer for each of the stations (y[i], x[i]), all within
  // radius metres of (centreY, centreX), mostly without a pass over all
  // points for each. The points far from the centre take one stand-in for
  // all: a station within the radius lies D - radius
  // .. D + radius from a point D from the centre, so that its logarithm
  // lies within -log10(1 - radius / D) of the centre's. The points nearer
  // than ten radii get stand-ins of their own for each station.
  void SurelyInWindowAround(double centreY, double centreX, double radius, const std::vector<double>& y,
                            const std::vector<double>& x, std::vector<char>& inside) const {
    SlopeSums far;
    double farEps = 0;
    std::vector<size_t> near;
    const bool shared = StandIns(centreY, centreX, radius, nullptr, &near, far, farEps);
    for (size_t i = 0; i < y.size(); ++i) {
      if (!shared) {
        inside[i] = SurelyInWindow(y[i], x[i]) ? 1 : 0;
        continue;
      }
      SlopeSums sums;
      double eps = 0;
      bool sure = StandIns(y[i], x[i], 0, &near, nullptr, sums, eps);
      if (sure) {
        sums.s1 += far.s1, sums.s2 += far.s2, sums.sxy += far.sxy, sums.sxyAbs += far.sxyAbs;
        sums.extra = far.extra, sums.extra2 = far.extra2, sums.centredExtra = far.centredExtra;
        sure = Inside(sums, std::max(eps, farEps));
      }
      // The wider margins may leave open what the station's own stand-ins
      // settle.
      inside[i] = sure || SurelyInWindow(y[i], x[i]) ? 1 : 0;
    }
  }

 private:
  bool Inside(const SlopeSums& sums, double eps) const {
    double least = 0, most = 0;
    if (!SlopeBounds(sums, m_w.level.size(), m_absCentred, eps, least, most)) return false;
    return least > -19 + 1e-9 && most < 15 - 1e-9;
  }

  // The sums of the stand-ins at (bsY, bsX) over the points (all, or those
  // listed in only), and their margin eps. With a radius, the margins of
  // the stations around, and the points too near for those left out and
  // listed in near. False where the stand-ins cannot be trusted (distances
  // under a centimetre or above a few hundred kilometres, no numbers).
  bool StandIns(double bsY, double bsX, double radius, const std::vector<size_t>* only,
                std::vector<size_t>* near, SlopeSums& sums, double& eps) const {
    Pair extra{}, extra2{}, centredExtra{};
    // Leaves a point nearer than ten radii out (its stand-in 0), else adds
    // the margin of a point at least `least` metres away. Further out the
    // margins stay small enough for the bound to hold mostly.
    constexpr double kNearRatio = 0.1;
    // The arrays and the mean as locals, which the loops then need not
    // read again at every point.
    const double* const level = m_w.level.data();
    const double mean = m_mean;
    auto centred = [&](size_t k) { return level[k] - mean; };
    auto widen = [&](size_t k, size_t k1, Pair least, Pair& lk) {
      if (radius == 0) return PairBits{};
      const Pair ratio = radius / least;
      const PairBits out = !(ratio <= kNearRatio);
      for (int lane = 0; lane < 2; ++lane)
        if (out[lane] && (lane == 0 || k1 != k)) near->push_back(lane == 0 ? k : k1);
      lk = out ? 0 : lk;
      Pair more = out ? 0 : std::numbers::log10e * ratio / (1 - ratio);
      if (k1 == k) more[1] = 0;
      extra += more;
      extra2 += more * more;
      centredExtra += Abs(Pair{centred(k), centred(k1)}) * more;
      return out;
    };
    if (m_projected) {
      Pair qMin = {HUGE_VAL, HUGE_VAL}, qMax{};
      const double* const ys = m_w.y.data();
      const double* const xs = m_w.x.data();
      sums = SumsInPairs(m_w.level.size(), centred, [&](size_t k, size_t k1) {
        const Pair dy = Pair{ys[k], ys[k1]} - bsY;
        const Pair dx = Pair{xs[k], xs[k1]} - bsX;
        const Pair q = dy * dy + dx * dx;
        Pair lk = kHalfLog10e * LnWithin1e9(q);
        const PairBits out = widen(k, k1, Sqrt(q) * (1 - 1e-15), lk);
        qMin = Min(qMin, out ? HUGE_VAL : q);
        qMax = Max(qMax, out ? 0 : q);
        return lk;
      }, only);
      // A millimetre and more from every station: the refinement's extra
      // 1e-20 m vanishes.
      const double nearest = std::sqrt(std::min(qMin[0], qMin[1])) - radius;
      if (!(nearest >= 1e-3 && std::max(qMax[0], qMax[1]) <= 1e300)) return false;
      eps = kHalfLog10e * 1e-9 + 1e-13;
    } else {
      const geodesy::Position station = geodesy::MakePosition(bsY, bsX);
      const double log2R = std::log10(2 * geodesy::kEarthRadius);
      Pair hMin = {HUGE_VAL, HUGE_VAL}, hMax{}, t2Max{}, cosMin = {HUGE_VAL, HUGE_VAL};
      const double* const lat = m_places.lat.data();
      const double* const lon = m_places.lon.data();
      const double* const cosLat = m_places.cosLat.data();
      sums = SumsInPairs(m_w.level.size(), centred, [&](size_t k, size_t k1) {
        // The haversine term with the sines of the half differences taken
        // as the half differences themselves: sin^2 t lies between
        // t^2 (1 - t^2 / 3) and t^2.
        const Pair x = (station.lat - Pair{lat[k], lat[k1]}) / 2;
        const Pair y = (station.lon - Pair{lon[k], lon[k1]}) / 2;
        const Pair x2 = x * x, y2 = y * y;
        const Pair cosProduct = Pair{cosLat[k], cosLat[k1]} * station.cosLat;
        const Pair h = x2 + cosProduct * y2;
        const Pair t2 = Max(x2, y2);
        // 2 R asin(sqrt h), with asin s taken as s.
        Pair lk = log2R + kHalfLog10e * LnWithin1e9(h);
        // The distance is 2 R asin(sqrt h), and asin s is s or more.
        const PairBits out = widen(k, k1, 2 * geodesy::kEarthRadius * Sqrt(h * (1 - t2 / 3)) * (1 - 1e-14), lk);
        hMin = Min(hMin, out ? HUGE_VAL : h);
        hMax = Max(hMax, out ? 0 : h);
        t2Max = Max(t2Max, out ? 0 : t2);
        cosMin = Min(cosMin, out ? HUGE_VAL : cosProduct);
        return lk;
      }, only);
      const double hLeast = std::min(hMin[0], hMin[1]), hMost = std::max(hMax[0], hMax[1]);
      const double t2Most = std::max(t2Max[0], t2Max[1]);
      // Over a centimetre from every station (the extra 1e-20 m vanishes)
      // and under some 640 km from the centre; no latitude past a pole.
      if (!(hLeast >= (radius > 0 ? 4e-18 : 1e-18) && hMost <= 1e-2 && t2Most <= 0.1 &&
            std::min(cosMin[0], cosMin[1]) >= 0))
        return false;
      // The sines' part, the logarithm's, and asin s / s, which lies
      // between 1 and 1 + 0.1676 s^2 for s^2 up to 0.01.
      eps = kHalfLog10e * (1e-9 + 1e-14 + (t2Most / 3) / (1 - t2Most / 3)) +
            std::numbers::log10e * 0.17 * hMost + 1e-13;
    }
    sums.extra = extra[0] + extra[1];
    sums.extra2 = extra2[0] + extra2[1];
    sums.centredExtra = centredExtra[0] + centredExtra[1];
    return true;
  }

 private:
  double Centred(size_t k) const { return m_w.level[k] - m_mean; }

  const Working& m_w;
  const Places& m_places;  // degrees only
  bool m_projected;
  double m_mean = 0;
  double m_absCentred = 0;
};

}  // namespace

ChannelFitInput ChannelFitInputOf(const CAPInfo& ap) {
  ChannelFitInput in;
  in.localMeans = ap.m_LocalMeans;
  in.sampleCount = ap.m_Data.size();
  in.freqMHz = ap.m_dFreq;
  in.bsInput = ap.m_bBsInput != 0;
  in.bs = ap.m_geoBs;
  return in;
}

ChannelFit FitChannel(const ChannelFitInput& in, const CDataList& track, bool projected,
                      int k, int count, const std::function<void(int)>& progress) {
  ChannelFit fit;
  const size_t n0 = in.localMeans.size();
  const int N = std::max(count, 1);
  auto report = [&](int pos) {
    if (progress) progress(pos);
  };

  Working w;
  w.y.resize(n0), w.x.resize(n0), w.level.resize(n0);
  ForEachChunk(n0, kPointChunk, [&](size_t first, size_t last) {
    CDataList::Cursor cursor(in.localMeans);
    for (size_t i = first; i < last; ++i) {
      const CData m = cursor[i];
      w.y[i] = m.m_dLat;
      w.x[i] = m.m_dLon;
      w.level[i] = m.m_dValue;
    }
  });
  double ymin = 0, ymax = 0, xmin = 0, xmax = 0, strongest = 0;
  size_t s = 0;
  for (size_t i = 0; i < n0; ++i) {
    if (i == 0) {
      ymin = ymax = w.y[0], xmin = xmax = w.x[0], strongest = w.level[0];
      continue;
    }
    if (w.y[i] < ymin) ymin = w.y[i];
    if (w.y[i] > ymax) ymax = w.y[i];
    if (w.x[i] < xmin) xmin = w.x[i];
    if (w.x[i] > xmax) xmax = w.x[i];
    if (w.level[i] > strongest) strongest = w.level[i], s = i;
  }
  fit.areaExtent = CDataGeo(ymax - ymin, xmax - xmin);
  fit.areaOrigin = CDataGeo(ymin, xmin);
  report(N * 10 / 100 + 100 * k / N);
  if (n0 <= kMinLocalMeans) return fit;

  // Station.
  Search search;
  double bsY = in.bs.m_dLat, bsX = in.bs.m_dLon;
  if (in.bsInput) {
    fit.savedStation = in.bs;
  } else {
    search = StationSearch(w, projected, ymin, ymax, xmin, xmax, s, strongest);
    bsY = search.yvals[search.best / kSide];
    bsX = search.xvals[search.best % kSide];
    fit.savedStation = CDataGeo(bsY, bsX);
    fit.searched = true;
    fit.meanLevel2 = search.meanLevel;
  }
  report(5 / N + 100 * k / N);

  fit.addedPoints = NoSignalFill(in, track, projected, ymin, ymax, xmin, xmax, w);
  const size_t n = w.level.size();
  Places places;
  if (!projected) {
    places.Resize(n);
    ForEachChunk(n, kPointChunk, [&](size_t first, size_t last) {
      for (size_t i = first; i < last; ++i) places.Set(i, geodesy::MakePosition(w.y[i], w.x[i]));
    });
  }

  Doubles logs;
  StationLogs(w, places, projected, bsY, bsX, 0, logs);
  double b = Slope(w, logs);
  // A station on a local mean (typed in, or searched onto a mean) has a
  // line only without that mean; a line with it would be no number, and
  // the refinement would not start.
  const bool onLocalMean = std::any_of(logs.begin(), logs.end(), propagation::AtZeroDistance);

  if (fit.searched && !onLocalMean && InWindow(b)) {
    // A slope this flat or rising is no path loss: try the next best
    // candidates until one gives a plausible slope. Most give none, and
    // those are passed over on a bound; a candidate the bound leaves open
    // gets its exact slope. The bounds are worked out on the threads that
    // are free.
    CandidateErrors& errors = *search.errors;
    const SlopeWindowCheck check(w, places, projected);
    auto station = [&](int c) { return std::pair{search.yvals[c / kSide], search.xvals[c % kSide]}; };
    auto surelyInWindow = [&](int c) {
      const auto [y, x] = station(c);
      return check.SurelyInWindow(y, x);
    };
    bool plausible = false;
    // Candidates from .. end of the order in turn, but for those that
    // passedOver (counted from `from`) marks, until a slope is plausible.
    auto walk = [&](const std::vector<int>& order, size_t from, size_t end, const std::vector<char>& passedOver) {
      for (size_t i = from; i < end && !plausible; ++i) {
        if (passedOver[i - from]) continue;
        std::tie(bsY, bsX) = station(order[i]);
        StationLogs(w, places, projected, bsY, bsX, 1e-20, logs);
        b = Slope(w, logs);
        plausible = !InWindow(b);
      }
    };
    // The first few of the order one by one: a plausible slope is often
    // found among them.
    constexpr size_t kEarly = 8;
    {
      errors.SettleFirst(kEarly);
      const std::vector<int> order = TryOrder(errors.Errors(), search.best);
      std::vector<char> passedOver(kEarly, 0);
      ForEachChunk(kEarly, 1, [&](size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) passedOver[i] = surelyInWindow(order[i]) ? 1 : 0;
      });
      walk(order, 0, kEarly, passedOver);
    }
    const size_t tried = kEarly;
    if (!plausible) {
      // Then every candidate at once: only the order of those the bound
      // leaves open matters, and only their errors need be exact.
      // Blocks of candidates first, each on one bound around its centre;
      // the candidates of a block that this leaves open one by one.
      std::vector<char> open(kCandidates, 0);
      constexpr int kBlock = 2, kBlocks = (kSide + kBlock - 1) / kBlock;
      ForEachChunk(kBlocks * kBlocks, 1, [&](size_t first, size_t last) {
        for (size_t k = first; k < last; ++k) {
          const int r0 = static_cast<int>(k) / kBlocks * kBlock, c0 = static_cast<int>(k) % kBlocks * kBlock;
          const int r1 = std::min(r0 + kBlock, kSide) - 1, c1 = std::min(c0 + kBlock, kSide) - 1;
          const double y = (search.yvals[r0] + search.yvals[r1]) / 2;
          const double x = (search.xvals[c0] + search.xvals[c1]) / 2;
          const geodesy::Position centre = geodesy::MakePosition(y, x);
          double radius = 0;
          for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
              radius = std::max(radius, projected ? std::hypot(search.yvals[r] - y, search.xvals[c] - x)
                                                  : geodesy::Distance(centre, geodesy::MakePosition(search.yvals[r], search.xvals[c])));
          // Above the rounding of the distances.
          radius = radius * (1 + 1e-9) + 1e-9;
          std::vector<double> ys, xs;
          for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) ys.push_back(search.yvals[r]), xs.push_back(search.xvals[c]);
          std::vector<char> inside(ys.size(), 0);
          check.SurelyInWindowAround(y, x, radius, ys, xs, inside);
          size_t i = 0;
          for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) open[static_cast<size_t>(r * kSide + c)] = inside[i++] ? 0 : 1;
        }
      });
      errors.SettleMarked(open);
      errors.SettleFirst(kEarly);
      const std::vector<int> order = TryOrder(errors.Errors(), search.best);
      std::vector<char> passedOver(order.size() - tried, 0);
      for (size_t i = tried; i < order.size(); ++i) passedOver[i - tried] = open[static_cast<size_t>(order[i])] ? 0 : 1;
      walk(order, tried, order.size(), passedOver);
      if (!plausible) {
        // Every pass gave a slope in the window: the refinement is
        // exhausted and goes back to the searched station and its line.
        // The last candidate it tried would be the window's corner (every
        // error pushed up to the largest, the first is the smallest),
        // hundreds of metres off for a weak station.
        std::tie(bsY, bsX) = station(search.best);
        StationLogs(w, places, projected, bsY, bsX, 0, logs);
        b = Slope(w, logs);
      }
    }
  }
  fit.station = CDataGeo(bsY, bsX);

  const double meanLevel = Mean(w.level);
  const double a = propagation::LineIntercept(w.level, logs, b);

  // The logarithms of the distances to the station as the deviation takes
  // them, in the room of the line's.
  Doubles& residualLogs = logs;
  const geodesy::Position station = geodesy::MakePosition(bsY, bsX);
  ForEachChunk(n, kPointChunk, [&](size_t first, size_t last) {
    for (size_t i = first; i < last; ++i) {
      if (projected) {
        const double dy = w.y[i] - bsY;
        const double dx = w.x[i] - bsX;
        residualLogs[i] = 0.5 * std::log10(dy * dy + dx * dx);
      } else {
        residualLogs[i] = std::log10(geodesy::Distance(places[i], station));
      }
    }
  });
  const double deviation = propagation::LineDeviation(w.level, residualLogs, b, a);
  report(10 / N + 100 * k / N);
  if (!std::isfinite(b) || !std::isfinite(a) || !std::isfinite(deviation)) return fit;
  // The search's and the line's arrays go before the grid builds its own:
  // several channels are fitted at once, each over all its local means.
  search.errors.reset();
  places = Places();
  Doubles().swap(logs);

  // Predicted grid over the local means' box: the path-loss line blended
  // with the levels measured nearby.
  const int nx = kGridNodes, ny = kGridNodes;
  const double dX = (xmax - xmin) / (nx - 1);
  const double dY = (ymax - ymin) / (ny - 1);
  std::vector<double> grid(static_cast<size_t>(nx) * ny);
  double gmax = meanLevel, gmin = meanLevel;
  propagation::GridNodeSampler sampler(std::span<const double>(w.y.data(), n),
                                      std::span<const double>(w.x.data(), n), projected, bsY, bsX);
  // The columns side by side, each node on its own; then, column by
  // column, the progress and the extremes.
  ForEachChunkWith(static_cast<size_t>(nx), 1, [] { return propagation::NearestScratch(); },
                   [&](size_t first, size_t last, propagation::NearestScratch& scratch) {
                     for (size_t c = first; c < last; ++c) {
                       const int i = static_cast<int>(c);
                       const double x = xmin + i * dX;
                       for (int j = 0; j < ny; ++j) {
                         const double y = ymin + j * dY;
                         const propagation::GridNodeSampler::Node node =
                             sampler.At(propagation::MakeNode(y, x, projected), scratch);
                         grid[static_cast<size_t>(i) * ny + j] =
                             propagation::PredictedLevel(b, a, node.logDistance, node.picks.Value(w.level.data()));
                       }
                     }
                   });
  for (int i = 0; i < nx; ++i) {
    report((70 * i / nx + 10) / N + 100 * k / N);
    for (int j = 0; j < ny; ++j) {
      const double value = grid[static_cast<size_t>(i) * ny + j];
      if (!std::isfinite(value)) return fit;
      if (value > gmax) gmax = value;
      if (value < gmin) gmin = value;
    }
  }

  fit.fitted = true;
  fit.meanLevel = meanLevel;
  fit.slope = b;
  fit.intercept = a;
  fit.shadowStd = deviation;
  fit.nx = nx;
  fit.ny = ny;
  fit.grid = std::move(grid);
  fit.gridMax = gmax;
  fit.gridMin = gmin;
  report(90 / N + 90 * k / N);
  return fit;
}

namespace {

void Publish(CPlenvarDoc& doc, size_t k, ChannelFit& fit) {
  doc.m_WorkBands.clear();
  doc.m_WorkContourLow.clear();
  doc.m_WorkContourHigh.clear();
  doc.m_WorkBandIndex.clear();
  doc.m_ApAreaExtent = fit.areaExtent;
  doc.m_ApAreaOrigin = fit.areaOrigin;
  doc.m_nGridCols = kGridNodes;
  doc.m_nGridRows = kGridNodes;
  if (k >= doc.m_ApList.size()) return;
  CAPInfo& ap = doc.m_ApList[k];
  ap.m_geoSize = fit.areaExtent;
  ap.m_geoOrigin = fit.areaOrigin;
  if (!fit.fitted) return;
  doc.m_SavedBsPos = fit.savedStation;
  if (fit.searched) {
    // The station the model belongs to, also when the refinement moved it
    // off the search's best candidate.
    ap.m_geoBs = fit.station;
    doc.m_dMeanLevel2 = fit.meanLevel2;
  }
  doc.m_dMeanLevel = fit.meanLevel;
  doc.m_dSlope = fit.slope;
  doc.m_dIntercept = fit.intercept;
  doc.m_dShadowStd = fit.shadowStd;
  ap.m_bSelected = 0;
  ap.m_dSlope = fit.slope;
  ap.m_dIntercept = fit.intercept;
  ap.m_dShadowStd = fit.shadowStd;
  ap.m_dGridMax = fit.gridMax;
  ap.m_dGridMin = fit.gridMin;
  ap.m_nGridRows = fit.nx;
  ap.m_nGridCols = fit.ny;
  ap.m_Grid = std::move(fit.grid);
}

void Finish(CPlenvarDoc& doc, CProgressDialog* progress, int lastPos) {
  CPanesLink* panes = doc.m_pPanes;
  if (progress) {
    progress->m_ctlProgress.SetPos(100);
    progress->ShowWindow(SW_HIDE);
  }
  doc.m_bProcessed = TRUE;
  doc.FitPlotRange(0, 0);
  doc.m_bShowPath = TRUE;
  doc.m_bShowBsMarkers = TRUE;
  doc.m_bShowContour = FALSE;
  doc.m_bShowBands = FALSE;
  doc.m_bCoverageComputed = FALSE;
  doc.m_bCoverageValid = FALSE;
  doc.m_bGridX = FALSE;
  doc.m_bGridY = FALSE;
  doc.m_bShowCoverage = TRUE;

  // Coverage cell size: a fiftieth of the data area on each axis.
  const double y0 = doc.m_DataOrigin.m_dLat, x0 = doc.m_DataOrigin.m_dLon;
  double w, h;
  if (doc.m_bProjected) {
    w = doc.m_DataExtent.m_dLon;
    h = doc.m_DataExtent.m_dLat;
  } else {
    w = CPlenvarDoc::GreatCircleDistance(y0, x0, y0, x0 + doc.m_DataExtent.m_dLon);
    h = CPlenvarDoc::GreatCircleDistance(y0, x0, y0 + doc.m_DataExtent.m_dLat, x0);
  }
  if (panes) panes->SetLatLonCheck(doc.m_bProjected ? 0 : 1);
  const double u = doc.m_dUnitFactor;
  doc.m_dGridResX = w / 50 / u;
  doc.m_dGridResY = h / 50 / u;
  const bool feet = platform::IsFeetUnit(u);
  doc.m_strAxisCaption = feet ? "Feet(X)" : "Meter(X)";
  if (panes) panes->SetResolutionRange(0, w / 50 / u, w / 400 / u, w / 50 / u, w / 50 / u,
                                       doc.m_strAxisCaption);
  doc.m_strAxisCaption = feet ? "Feet(Y)" : "Meter(Y)";
  if (panes) panes->SetResolutionRange(1, h / 50 / u, h / 400 / u, h / 50 / u, h / 50 / u,
                                       doc.m_strAxisCaption);
  if (progress) progress->m_ctlProgress.SetPos(100);
  doc.m_nTransparency = 192;
  if (!panes) return;
  panes->SetPanelProgressMemo(lastPos);
  panes->CloseAnalysisSections();
  panes->BuildChannelImages();
  panes->FillChannelTree();
  panes->SetBsAnalysisRadios(doc.m_nBsAnalysis);
  panes->InvalidatePanel();
  if (!doc.m_bTableView) panes->InvalidateView();
}

}  // namespace

namespace {

// The memory of the survey the channels belong to: its points and samples,
// the channels' lists of samples (four bytes each) and local means, and
// the track.
size_t SurveyBytes(const std::vector<ChannelFitInput>& inputs, const CDataList& track) {
  size_t bytes = track.Bytes();
  std::vector<const SurveyPositions*> seen;
  for (const ChannelFitInput& in : inputs) {
    bytes += in.sampleCount * sizeof(uint32_t) + in.localMeans.Bytes();
    const SurveyPositions* where = in.localMeans.Where().get();
    if (!where || std::find(seen.begin(), seen.end(), where) != seen.end()) continue;
    seen.push_back(where);
    bytes += where->projected.capacity() * sizeof(double) + (where->store ? where->store->Bytes() : 0);
  }
  return bytes;
}

// The working memory of the fits that run side by side, held within a
// budget: a fit waits until its share fits beside those running, and runs
// at once when none is.
class MemoryGate {
 public:
  explicit MemoryGate(size_t budget) : m_budget(budget) {}

  // The fits running once this one is in, itself among them; calls
  // waiting() first where it has to wait.
  template <class Waiting>
  int Enter(size_t bytes, const Waiting& waiting) {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto fits = [&] { return m_used == 0 || bytes <= m_budget - std::min(m_used, m_budget); };
    if (!fits()) waiting();
    m_left.wait(lock, fits);
    m_used += bytes;
    m_most = std::max(m_most, ++m_running);
    return m_running;
  }
  void Leave(size_t bytes) {
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_used -= bytes;
      --m_running;
    }
    m_left.notify_all();
  }
  int Most() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_most;
  }

 private:
  const size_t m_budget;
  size_t m_used = 0;
  int m_running = 0, m_most = 0;
  std::mutex m_mutex;
  std::condition_variable m_left;
};

// A budget given in place of the memory the process may take; 0 where
// none is.
std::atomic<size_t> g_givenBudget{0};

// Where the memory the process may take is read from; "" for the system.
std::mutex g_memoryRootMutex;
std::string g_memoryRoot;

// The memory the fits may take together: a quarter of what the process
// may still take (the machine's available memory, or what its control
// group or its limits leave where that is less), so that a machine with
// memory to spare fits its channels side by side and a small one, or a
// tight container, fits them one at a time. Where the system does not
// say, a quarter of the survey's own memory.
std::pair<size_t, FitBudgetFrom> FitMemoryBudget(const std::vector<ChannelFitInput>& inputs,
                                                 const CDataList& track) {
  if (const size_t given = g_givenBudget.load()) return {given, FitBudgetFrom::Given};
  std::string root;
  {
    const std::lock_guard<std::mutex> lock(g_memoryRootMutex);
    root = g_memoryRoot;
  }
  const platform::MemoryRoom room = platform::ProcessMemoryRoom(root);
  switch (room.bound) {
    case platform::MemoryBound::Machine:
      return {room.bytes / 4, FitBudgetFrom::Machine};
    case platform::MemoryBound::ControlGroup:
      return {room.bytes / 4, FitBudgetFrom::ControlGroup};
    case platform::MemoryBound::Limit:
      return {room.bytes / 4, FitBudgetFrom::Limit};
    case platform::MemoryBound::None:
      break;
  }
  return {SurveyBytes(inputs, track) / 4, FitBudgetFrom::Survey};
}

}  // namespace

// For each local mean its working position and level, the search's copy of
// them, and the positions in radians and a logarithm (or, later, the grid's
// index), and on every thread of its loops over candidates a distance and
// its logarithm; for each track sample a place in the no-signal fill's
// index.
size_t FitWorkingBytes(const ChannelFitInput& in, const CDataList& track) {
  return in.localMeans.size() * (96 + 16 * kFitThreads) + track.size() * 8;
}

void SetFitMemoryBudget(size_t bytes) { g_givenBudget = bytes; }

void SetFitMemoryRoot(const std::string& root) {
  const std::lock_guard<std::mutex> lock(g_memoryRootMutex);
  g_memoryRoot = root;
}

int FreeFitThreads() { return Budget().Free(); }

FitRun FitChannels(std::vector<ChannelFitInput>& inputs, const CDataList& track, bool projected,
                   const std::function<void(int)>& waiting,
                   const std::function<void(int, ChannelFit&, const std::vector<int>&)>& done,
                   const std::function<void(int, int)>& started) {
  const int count = static_cast<int>(inputs.size());
  std::vector<ChannelFit> fits(inputs.size());
  std::vector<std::vector<int>> positions(inputs.size());
  std::vector<char> ready(inputs.size(), 0);
  std::mutex mutex;
  std::condition_variable fitted;
  std::atomic<int> next{0};
  // The channels run side by side as far as their working arrays fit in
  // the budget, and a channel that needs more runs alone, its loops over
  // candidates spread over the processors.
  const auto [budget, budgetFrom] = FitMemoryBudget(inputs, track);
  MemoryGate gate(budget);
  auto work = [&](unsigned) {
    propagation::PrepareVectorUnit();
    // This thread's share of the thread budget while it fits, kept from
    // one channel to the next (given back between them, a running
    // channel's loops would borrow it, and the next channel would then run
    // on a processor too many); the rest is for the channels running to
    // borrow, and so is this share while the thread waits for memory and
    // once no channel is left to start.
    int held = 0;
    for (int k = next++; k < count; k = next++) {
      const auto at = static_cast<size_t>(k);
      const size_t bytes = FitWorkingBytes(inputs[at], track);
      const int running = gate.Enter(bytes, [&] { Budget().Give(std::exchange(held, 0)); });
      if (started) started(k, running);
      if (held == 0) held = Budget().Take(1);
      std::vector<int> reported;
      ChannelFit fit = FitChannel(inputs[at], track, projected, k, count,
                                  [&](int pos) { reported.push_back(pos); });
      inputs[at] = ChannelFitInput();
      gate.Leave(bytes);
      const std::lock_guard<std::mutex> lock(mutex);
      fits[at] = std::move(fit);
      positions[at] = std::move(reported);
      ready[at] = 1;
      fitted.notify_all();
    }
    Budget().Give(held);
  };
  // No more channel threads than fits can run at once: the least a fit
  // needs sets how many its budget holds.
  size_t least = SIZE_MAX;
  for (const ChannelFitInput& in : inputs) least = std::min(least, FitWorkingBytes(in, track));
  const size_t atOnce = least > 0 && least != SIZE_MAX ? std::max<size_t>(1, budget / least) : kFitThreads;
  const unsigned threads = platform::ThreadsFor(inputs.size(), 1, std::min(atOnce, kFitThreads));
  std::jthread pool([&] { platform::RunPieces(threads, work); });
  for (int k = 0; k < count; ++k) {
    const auto at = static_cast<size_t>(k);
    if (waiting) waiting(k);
    {
      std::unique_lock<std::mutex> lock(mutex);
      fitted.wait(lock, [&] { return ready[at] != 0; });
    }
    if (done) done(k, fits[at], positions[at]);
    fits[at] = ChannelFit();
  }
  pool.join();
  return {budget, budgetFrom, threads, gate.Most()};
}

UINT ProcessChannelsThread(void* param) {
  propagation::PrepareVectorUnit();
  CPlenvarDoc& doc = *static_cast<CPlenvarDoc*>(param);
  CProgressDialog* progress = nullptr;
  std::vector<ChannelFitInput> inputs;
  CDataList track;
  bool projected = false;
  int lastPos = 0;
  auto setPos = [&](int pos) {
    lastPos = pos;
    if (progress) progress->m_ctlProgress.SetPos(pos);
  };
  auto setText = [&](const std::string& text) {
    if (progress) progress->m_stcText.SetWindowText(text);
  };

  platform::RunOnGuiThread([&] {
    progress = doc.m_pPanes ? doc.m_pPanes->PanelProgress() : nullptr;
    if (progress) {
      progress->m_ctlProgress.SetPos(0);
      progress->m_bCancel = false;
      progress->ShowWindow(SW_SHOW);
    }
    ClearContours(doc);
    if (doc.m_pPanes && !doc.m_bTableView) doc.m_pPanes->ResetViewport(false);
    projected = doc.m_bProjected;
    track = doc.m_Track;
    inputs.reserve(doc.m_ApList.size());
    for (const CAPInfo& ap : doc.m_ApList) inputs.push_back(ChannelFitInputOf(ap));
  });
  setText("Beginning Data Processing...");
  setPos(1);

  const int count = static_cast<int>(inputs.size());
  FitChannels(
      inputs, track, projected,
      [&](int k) {
        setText("Processing " + std::to_string(k + 1) + " out of " + std::to_string(count) + " channels....");
      },
      [&](int k, ChannelFit& fit, const std::vector<int>& positions) {
        for (int pos : positions) setPos(pos);
        platform::RunOnGuiThread([&] { Publish(doc, static_cast<size_t>(k), fit); });
      });

  platform::RunOnGuiThread([&] { Finish(doc, progress, lastPos); });
  return 0;
}

std::shared_ptr<CWinThread> StartProcessChannelsThread(CPlenvarDoc& doc) {
  if (!doc.TryBeginWorker()) return nullptr;
  return AfxBeginThread([&doc]() -> UINT {
    struct Release {
      CPlenvarDoc& doc;
      ~Release() { doc.EndWorker(); }
    } release{doc};
    return ProcessChannelsThread(&doc);
  });
}
