// The station search and its refinement as the per-channel fit's rules
// state them, for the tests to hold the fit to.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "analyzer/records/data.h"

// The station search and its refinement written out rule by rule, as
// plainly as the rules read and with none of the fit's shortcuts: the
// account the fit is held to, bit for bit. One step departs from the rules
// (a mean on a candidate, below). Channels without no-signal points and
// without a typed station only.
namespace reference {

inline double Mean(const std::vector<double>& v) {
  double mean = 0;
  for (double x : v) mean += x / static_cast<int>(v.size());
  return mean;
}

// Slope of y on x.
inline double Slope(const std::vector<double>& y, const std::vector<double>& x) {
  const double my = Mean(y), mx = Mean(x);
  double sxy = 0, sxx = 0;
  for (size_t i = 0; i < y.size(); ++i) {
    sxy += (y[i] - my) * x[i];
    sxx += (x[i] - mx) * x[i];
  }
  return sxy / sxx;
}

// The first smallest and the largest, from the first value that is a
// number on.
inline size_t FirstNumber(const std::vector<double>& v) {
  size_t i = 0;
  while (i + 1 < v.size() && std::isnan(v[i])) ++i;
  return i;
}
inline size_t ArgMin(const std::vector<double>& v) {
  size_t best = FirstNumber(v);
  for (size_t i = best + 1; i < v.size(); ++i)
    if (v[i] < v[best]) best = i;
  return best;
}
inline double Max(const std::vector<double>& v) {
  double largest = v[FirstNumber(v)];
  for (double x : v)
    if (x > largest) largest = x;
  return largest;
}

inline std::vector<double> Linspace(double a, double b, int count) {
  std::vector<double> out(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) out[static_cast<size_t>(i)] = a + (b - a) * i / (count - 1);
  return out;
}

inline double Gcd(double lat1, double lon1, double lat2, double lon2) {
  const double pi = 3.14159265;
  lat1 = lat1 * pi / 180, lon1 = lon1 * pi / 180, lat2 = lat2 * pi / 180, lon2 = lon2 * pi / 180;
  const double dLat = lat2 - lat1, dLon = lon2 - lon1;
  const double h = std::pow(std::sin(dLat / 2), 2) + std::cos(lat1) * std::cos(lat2) * std::pow(std::sin(dLon / 2), 2);
  return 6378137 * 2 * std::atan2(std::sqrt(h), std::sqrt(1 - h));
}

struct Outcome {
  CDataGeo searched, station;
  double slope = 0, intercept = 0;
  int passes = 0;
  std::vector<double> err;  // of the search
  std::vector<int> leftOut = std::vector<int>(961, 0);  // means on each candidate, out of its line
  int candidate = 0;  // the one the station stands on
};

inline Outcome Fit(const std::vector<CData>& means, bool projected) {
  std::vector<double> Y, X, L;
  for (const CData& m : means) Y.push_back(m.m_dLat), X.push_back(m.m_dLon), L.push_back(m.m_dValue);
  const size_t n = L.size();
  double Ymin = Y[0], Ymax = Y[0], Xmin = X[0], Xmax = X[0], Lmax = L[0];
  size_t s = 0;
  for (size_t k = 1; k < n; ++k) {
    if (Y[k] < Ymin) Ymin = Y[k];
    if (Y[k] > Ymax) Ymax = Y[k];
    if (X[k] < Xmin) Xmin = X[k];
    if (X[k] > Xmax) Xmax = X[k];
    if (L[k] > Lmax) Lmax = L[k], s = k;
  }
  const double w = Lmax > -10 ? 50 : Lmax > -20 ? 80 : Lmax > -30 ? 100 : 200;
  const double meanLevel = Mean(L);

  Outcome out;
  std::vector<int>& leftOut = out.leftOut;
  // Err of every candidate on a plane in metres.
  auto errors = [&](const std::vector<double>& Ym, const std::vector<double>& Xm, const std::vector<double>& Yc,
                    const std::vector<double>& Xc) {
    size_t above = 0;
    for (double l : L) above += l > -116;
    std::vector<size_t> part;
    for (size_t k = 0; k < n; ++k)
      if (above < 500 || L[k] > -116) part.push_back(k);
    std::vector<double> err(961);
    for (size_t c = 0; c < 961; ++c) {
      const double yc = Yc[c / 31], xc = Xc[c % 31];
      std::vector<double> Lk, lk, dk;
      std::vector<size_t> kept;
      for (size_t k : part) {
        const double d = std::sqrt((Ym[k] - yc) * (Ym[k] - yc) + (Xm[k] - xc) * (Xm[k] - xc));
        // Not as the rules read: a mean on the candidate has no logarithm
        // and no direction, and taken as it stands it would leave the
        // candidate no error, so that a station right by the strongest
        // mean, the window's centre, could never be found. The candidate's
        // line is that of the others.
        if (d == 0) {
          ++leftOut[c];
          continue;
        }
        kept.push_back(k);
        dk.push_back(d);
        lk.push_back(std::log10(d));
        Lk.push_back(L[k]);
      }
      const double bc = Slope(Lk, lk);
      const double ac = meanLevel - bc * Mean(lk);
      double gx = 0, gy = 0;
      for (size_t t = 0; t < kept.size(); ++t) {
        const double e = Lk[t] - bc * lk[t] - ac;
        gx += e * (Xm[kept[t]] - xc) / dk[t];
        gy += e * (Ym[kept[t]] - yc) / dk[t];
      }
      err[c] = std::sqrt(gx * gx + gy * gy);
    }
    return err;
  };

  std::vector<double> Yvals, Xvals;
  if (projected) {
    double hY = (Ymax - Ymin) / 4, hX = (Xmax - Xmin) / 4;
    if (w < 100) hY = std::min(hY, w), hX = std::min(hX, w);
    Yvals = Linspace(Y[s] - hY, Y[s] + hY, 31);
    Xvals = Linspace(X[s] - hX, X[s] + hX, 31);
    out.err = errors(Y, X, Yvals, Xvals);
  } else {
    std::vector<double> Ym(n), Xm(n);
    for (size_t k = 0; k < n; ++k) {
      Ym[k] = Gcd(Ymin, Xmin, Y[k], Xmin);
      Xm[k] = Gcd(Ymin, Xmin, Ymin, X[k]);
    }
    double hY = Gcd(Ymin, Xmin, Ymax, Xmin) / 4, hX = Gcd(Ymin, Xmin, Ymin, Xmax) / 4;
    double rY = 1, rX = 1;
    if (w < 100) {
      if (w < hY) rY = w / hY, hY = w;
      if (w < hX) rX = w / hX, hX = w;
    }
    out.err = errors(Ym, Xm, Linspace(Ym[s] - hY, Ym[s] + hY, 31), Linspace(Xm[s] - hX, Xm[s] + hX, 31));
    Yvals = Linspace(Y[s] - rY * (Ymax - Ymin) / 4, Y[s] + rY * (Ymax - Ymin) / 4, 31);
    Xvals = Linspace(X[s] - rX * (Xmax - Xmin) / 4, X[s] + rX * (Xmax - Xmin) / 4, 31);
  }
  size_t current = ArgMin(out.err);
  double bsY = Yvals[current / 31], bsX = Xvals[current % 31];
  out.searched = CDataGeo(bsY, bsX);

  auto logs = [&](double extra) {
    std::vector<double> l(n);
    for (size_t k = 0; k < n; ++k) {
      const double d = projected ? std::sqrt((Y[k] - bsY) * (Y[k] - bsY) + (X[k] - bsX) * (X[k] - bsX))
                                 : Gcd(Y[k], X[k], bsY, bsX);
      l[k] = std::log10(d + extra);
    }
    return l;
  };
  std::vector<double> last = logs(0);
  double b = Slope(L, last);
  std::vector<double> err = out.err;
  const double emax = Max(err);
  while (-19 < b && b < 15 && out.passes < 961) {
    err[current] = emax;
    current = ArgMin(err);
    bsY = Yvals[current / 31], bsX = Xvals[current % 31];
    last = logs(1e-20);
    b = Slope(L, last);
    ++out.passes;
  }
  if (-19 < b && b < 15) {
    // An exhausted refinement goes back to the searched station and its
    // line: the last candidate tried would be the window's corner.
    bsY = out.searched.m_dLat, bsX = out.searched.m_dLon;
    current = ArgMin(out.err);
    last = logs(0);
    b = Slope(L, last);
  }
  out.station = CDataGeo(bsY, bsX);
  out.candidate = static_cast<int>(current);
  out.slope = b;
  out.intercept = Mean(L) - b * Mean(last);
  return out;
}

}  // namespace reference
