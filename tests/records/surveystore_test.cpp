#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "analyzer/records/data.h"

namespace {

bool SameBytes(const CDssData& a, const CDssData& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void ExpectSame(const PointList& got, const std::vector<CDataPoint>& want) {
  ASSERT_EQ(got.size(), want.size());
  size_t i = 0;
  for (const PointRef& point : got) {
    SCOPED_TRACE("point " + std::to_string(i));
    EXPECT_TRUE(point.m_Header == want[i].m_Header);
    ASSERT_EQ(point.m_Samples.size(), want[i].m_Samples.size());
    for (size_t j = 0; j < want[i].m_Samples.size(); ++j)
      EXPECT_TRUE(SameBytes(point.m_Samples[j], want[i].m_Samples[j])) << "sample " << j;
    ++i;
  }
}

// Points with every header field set, some with reserved bytes, and
// samples made by make(random, n) for the n-th sample of the survey.
std::vector<CDataPoint> Survey(size_t points, const std::function<CDssData(std::mt19937&, size_t)>& make,
                               unsigned seed) {
  std::mt19937 random(seed);
  std::vector<CDataPoint> survey(points);
  size_t n = 0;
  for (CDataPoint& p : survey) {
    PointHeader& h = p.m_Header;
    h.m_dLat = std::uniform_real_distribution<double>(-80, 80)(random);
    h.m_dLon = std::uniform_real_distribution<double>(-179, 179)(random);
    h.m_nMonth = static_cast<uint8_t>(random());
    h.m_nDay = static_cast<uint8_t>(random());
    h.m_nYear = static_cast<uint16_t>(random());
    h.m_nHour = static_cast<uint8_t>(random());
    h.m_nMinute = static_cast<uint8_t>(random());
    h.m_nSecond = static_cast<uint8_t>(random());
    h.m_dwReceiverWord = static_cast<uint32_t>(random());
    h.m_nAltitude = static_cast<int32_t>(random());
    h.m_nVelocity = static_cast<uint16_t>(random());
    h.m_nReceiverWord1 = static_cast<uint16_t>(random());
    h.m_nReceiverWord2 = static_cast<uint16_t>(random());
    h.m_nFixMode = static_cast<uint8_t>(random() % 3);
    if (random() % 7 == 0) {
      h.m_Reserved[random() % 28] = static_cast<uint8_t>(1 + random() % 255);
      h.m_nReserved = static_cast<uint8_t>(random());
    }
    const size_t samples = random() % 6;
    for (size_t s = 0; s < samples; ++s) p.m_Samples.push_back(make(random, n++));
    h.m_nSamples = static_cast<uint16_t>(samples + random() % 2);  // a damaged header may claim one more
  }
  return survey;
}

CDssData Reading(int16_t channel, int16_t rssi, double freq, uint16_t count) {
  CDssData s;
  s.m_nChannel = channel;
  s.m_nRssi = rssi;
  s.m_dFreq = freq;
  s.m_nCount = count;
  return s;
}

// A receiver's usual reading: a few channels, levels below 0 dBm, small counts.
CDssData Usual(std::mt19937& random, size_t) {
  const auto c = static_cast<int16_t>(random() % 12);
  return Reading(c, static_cast<int16_t>(-static_cast<int>(random() % 256)), 2412 + 5.0 * c,
                 static_cast<uint16_t>(random() % 256));
}

}  // namespace

// Whatever a log or a work space holds comes back bit for bit, however
// compactly the pool keeps it.
TEST(PointStore, PointsComeBackAsTheyWentIn) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::function<CDssData(std::mt19937&, size_t)> make;
  };
  const Case cases[] = {
      {"levels and counts of a byte", Usual},
      {"a level above 0 dBm",
       [](std::mt19937& r, size_t n) { return n == 300 ? Reading(3, 5, 2427, 1) : Usual(r, n); }},
      {"a level below -255 dBm",
       [](std::mt19937& r, size_t n) { return n == 300 ? Reading(3, -300, 2427, 1) : Usual(r, n); }},
      {"a count past a byte",
       [](std::mt19937& r, size_t n) { return n == 300 ? Reading(3, -70, 2427, 256) : Usual(r, n); }},
      {"more channel and frequency pairs than two bytes tell apart",
       [](std::mt19937&, size_t n) {
         return Reading(static_cast<int16_t>(n % 3), -60, 1000 + 0.001 * static_cast<double>(n), 1);
       }},
      {"frequencies that are no number, negative zero and infinite",
       [nan](std::mt19937& r, size_t n) {
         const double odd[] = {nan, -nan, -0.0, 0.0, std::numeric_limits<double>::infinity()};
         return Reading(static_cast<int16_t>(n % 2), -50, odd[r() % 5], 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t points = std::string(c.name).find("pairs") != std::string::npos ? 30000 : 1000;
    const std::vector<CDataPoint> survey = Survey(points, c.make, 5);
    PointList list;
    for (const CDataPoint& p : survey) list.push_back(p);
    ExpectSame(list, survey);
    if (HasFatalFailure()) return;

    // Another file's points after these, its pool told apart from theirs.
    const std::vector<CDataPoint> more = Survey(200, Usual, 9);
    PointList second;
    for (const CDataPoint& p : more) second.push_back(p);
    std::vector<CDataPoint> both = survey;
    both.insert(both.end(), more.begin(), more.end());
    PointList joined = list;
    joined.Append(std::move(second));
    ExpectSame(joined, both);
    EXPECT_TRUE(second.empty());

    // Several files' points at once, copied side by side, as one by one:
    // into a pool of small samples, from pools of every kind.
    PointList many, extra;
    for (const CDataPoint& p : more) {
      many.push_back(p);
      extra.push_back(p);
    }
    const PointList* parts[] = {&list, &extra, &list};
    std::vector<CDataPoint> wantMany = more;
    for (const auto* part : {&survey, &more, &survey}) wantMany.insert(wantMany.end(), part->begin(), part->end());
    many.AppendAll(parts);
    ExpectSame(many, wantMany);
    if (HasFatalFailure()) return;

    // A copy shares the pool until it changes, then the two go apart.
    PointList copy = joined;
    CDataPoint changed = both[17];
    changed.m_Samples.push_back(Reading(-7, -200, 5180, 9));
    changed.m_Header.m_nAltitude = -12;
    copy.Set(17, changed);
    ExpectSame(joined, both);
    std::vector<CDataPoint> wantCopy = both;
    wantCopy[17] = changed;
    ExpectSame(copy, wantCopy);
    copy.resize(40);
    wantCopy.resize(40);
    copy.resize(42);
    wantCopy.resize(42);
    ExpectSame(copy, wantCopy);
    ExpectSame(list, survey);
  }
}

// Points made in a scratch room read as any others and may go on any
// thread while the room stands; a room that is full, or has no space at
// all, leaves them to the system.
TEST(ScratchRoom, PointsMadeInItReadAndGoAsAnyOthers) {
  const std::vector<CDataPoint> survey = Survey(3000, Usual, 3);
  for (const size_t bytes : {size_t{0}, size_t{8192}, size_t{64} << 20}) {
    SCOPED_TRACE(bytes);
    ScratchRoom room(bytes);
    auto list = std::make_unique<PointList>();
    {
      ScratchRoom::Use use(room);
      for (const CDataPoint& p : survey) list->push_back(p);
    }
    ExpectSame(*list, survey);
    PointList copied;
    const PointList* parts[] = {list.get()};
    copied.AppendAll(parts);
    std::thread([&] { list.reset(); }).join();
    ExpectSame(copied, survey);
  }
}

// The channel lists and local means read exactly as the lists of whole
// entries they stand for: by place, in order, picked, joined and changed.
TEST(CDataList, NamedEntriesReadAsTheEntriesTheyName) {
  const std::vector<CDataPoint> survey = Survey(40100, Usual, 3);
  PointList points;
  for (const CDataPoint& p : survey) points.push_back(p);

  for (const bool onMap : {false, true}) {
    SCOPED_TRACE(onMap ? "on a map" : "in degrees");
    auto where = std::make_shared<SurveyPositions>();
    where->store = points.Shared();
    std::mt19937 random(11);
    if (onMap)
      for (size_t p = 0; p < points.size(); ++p) {
        where->projected.push_back(std::uniform_real_distribution<double>(0, 5000)(random));
        where->projected.push_back(std::uniform_real_distribution<double>(0, 5000)(random));
      }
    const PointStore& store = points.Store();

    // Samples: every third, then a few out of order as a merge leaves them.
    CDataList samples;
    samples.UseSamples(where, 0);
    std::vector<CData> want;
    std::vector<size_t> pointOf;
    auto add = [&](size_t s) {
      samples.AppendSample(s);
      const size_t p = store.PointOf(s);
      CData d;
      d.m_dLat = where->Lat(p);
      d.m_dLon = where->Lon(p);
      d.m_dValue = store.Sample(s).m_nRssi;
      d.m_nCount = store.Sample(s).m_nCount;
      want.push_back(d);
      pointOf.push_back(p);
    };
    for (size_t s = 0; s < store.Samples(); s += 3) add(s);
    for (size_t s : {store.Samples() - 1, size_t{0}, store.Samples() / 2}) add(s);

    // Means: at a point, halfway to a near one, to one too far to name
    // in two bytes, and with a count too large for two bytes.
    CDataList means;
    means.UseMeans(where);
    std::vector<CData> wantMeans;
    auto mean = [&](size_t a, size_t b, double value, int32_t count) {
      means.AppendMean(a, b, value, count);
      CData d;
      d.m_dLat = b == CDataList::kNoPoint ? where->Lat(a) : (where->Lat(a) + where->Lat(b)) / 2;
      d.m_dLon = b == CDataList::kNoPoint ? where->Lon(a) : (where->Lon(a) + where->Lon(b)) / 2;
      d.m_dValue = value;
      d.m_nCount = count;
      wantMeans.push_back(d);
    };
    for (size_t a = 0; a + 3 < points.size(); a += 500)
      mean(a, a % 3 ? a + 3 : CDataList::kNoPoint, -61.25 - static_cast<double>(a), 7);
    EXPECT_TRUE(means.NamesMeans());

    const auto expectList = [](const CDataList& got, const std::vector<CData>& wanted) {
      ASSERT_EQ(got.size(), wanted.size());
      size_t i = 0;
      for (const CData& d : got) {
        const CData& w = wanted[i];
        EXPECT_TRUE(SameBits(d.m_dLat, w.m_dLat) && SameBits(d.m_dLon, w.m_dLon) &&
                    SameBits(d.m_dValue, w.m_dValue) && d.m_nCount == w.m_nCount && SameBits(d.m_dStat, w.m_dStat))
            << "entry " << i;
        EXPECT_TRUE(SameBits(got[i].m_dLat, w.m_dLat)) << "entry " << i << " by place";
        ++i;
      }
      CDataList::Cursor cursor(got);
      for (size_t k = wanted.size(); k-- > 0;) EXPECT_TRUE(SameBits(cursor[k].m_dLon, wanted[k].m_dLon)) << k;
    };
    expectList(samples, want);
    expectList(means, wantMeans);
    size_t i = 0;
    samples.ForEach([&](const CData&, size_t point) { EXPECT_EQ(point, pointOf[i++]); });

    // Picking and joining keep the list's kind; a stat or a list of
    // another survey does not lose an entry.
    const std::vector<int32_t> places = {4, 0, 9, 9, 2};
    CDataList picked = samples.Pick(places);
    std::vector<CData> wantPicked;
    for (int32_t p : places) wantPicked.push_back(want[static_cast<size_t>(p)]);
    expectList(picked, wantPicked);
    EXPECT_TRUE(picked.NamesSamples());
    picked.SetStat(1, 0.75);
    wantPicked[1].m_dStat = 0.75;
    picked.Append(samples);
    wantPicked.insert(wantPicked.end(), want.begin(), want.end());
    EXPECT_TRUE(picked.NamesSamples());
    expectList(picked, wantPicked);
    CData own;
    own.m_dLat = 1.5;
    own.m_nCount = 3;
    picked.push_back(own);
    wantPicked.push_back(own);
    expectList(picked, wantPicked);
    CDataList other;
    other.UseSamples(std::make_shared<SurveyPositions>(*where), 1);
    other.AppendSample(5);
    samples.Append(other);
    want.push_back(want[0]);
    want.back().m_dLat = where->Lat(store.PointOf(5));
    want.back().m_dLon = where->Lon(store.PointOf(5));
    want.back().m_dValue = store.Sample(5).m_nRssi;
    want.back().m_nCount = store.Sample(5).m_nCount;
    expectList(samples, want);

    mean(40010, 10, -70.5, 3);  // b far behind a
    mean(1, 2, -80, 70000);
    mean(2, CDataList::kNoPoint, -81, 1);
    expectList(means, wantMeans);
    means.resize(3);
    wantMeans.resize(3);
    means.erase(means.begin() + 1, means.begin() + 2);
    wantMeans.erase(wantMeans.begin() + 1);
    expectList(means, wantMeans);
  }
}

// Copies share what a list holds; whichever of them changes, the others
// keep their entries, also while another thread reads one of them.
TEST(CDataList, ACopyKeepsItsEntriesWhenEitherChanges) {
  const std::vector<CDataPoint> survey = Survey(300, Usual, 5);
  PointList points;
  for (const CDataPoint& p : survey) points.push_back(p);
  auto where = std::make_shared<SurveyPositions>();
  where->store = points.Shared();

  CDataList entries = {CData{}, CData{}, CData{}};
  entries.Set(1, [] {
    CData d;
    d.m_dLat = 4.5;
    d.m_dValue = -70;
    return d;
  }());
  CDataList samples;
  samples.UseSamples(where, 0);
  for (size_t s = 0; s < 200; s += 2) samples.AppendSample(s);
  CDataList means;
  means.UseMeans(where);
  for (size_t a = 0; a + 3 < 200; a += 3) means.AppendMean(a, a % 2 ? a + 3 : CDataList::kNoPoint, -60.5 - a, 4);
  samples.SetStat(3, 0.25);

  CData own;
  own.m_dLon = -2.25;
  own.m_nCount = 9;
  const std::vector<std::pair<const char*, std::function<void(CDataList&)>>> changes = {
      {"Set", [&](CDataList& l) { l.Set(1, own); }},
      {"SetStat", [](CDataList& l) { l.SetStat(0, 0.5); }},
      {"push_back", [&](CDataList& l) { l.push_back(own); }},
      {"erase", [](CDataList& l) { l.erase(l.begin() + 1, l.begin() + 2); }},
      {"resize smaller", [](CDataList& l) { l.resize(1); }},
      {"resize larger", [](CDataList& l) { l.resize(l.size() + 2); }},
      {"Append", [&](CDataList& l) { l.Append(samples); }},
      {"clear", [](CDataList& l) { l.clear(); }},
      {"assign", [&](CDataList& l) { l.assign(2, own); }},
      {"shrink_to_fit", [](CDataList& l) { l.shrink_to_fit(); }},
      {"AppendSample", [](CDataList& l) {
         if (l.NamesSamples()) l.AppendSample(7);
       }},
      {"AppendMean", [](CDataList& l) {
         if (l.NamesMeans()) l.AppendMean(5, 6, -90, 2);
       }},
  };
  const auto expectEntries = [](const CDataList& got, const std::vector<CData>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
      EXPECT_TRUE(SameBits(got[i].m_dLat, want[i].m_dLat) && SameBits(got[i].m_dLon, want[i].m_dLon) &&
                  SameBits(got[i].m_dValue, want[i].m_dValue) && got[i].m_nCount == want[i].m_nCount &&
                  SameBits(got[i].m_dStat, want[i].m_dStat))
          << "entry " << i;
  };
  for (const auto& [kind, list] : {std::pair{"entries", &entries}, {"samples", &samples}, {"means", &means}}) {
    const std::vector<CData> before = list->ToVector();
    for (const auto& [name, change] : changes) {
      SCOPED_TRACE(std::string(kind) + ": " + name);
      for (const bool copyChanges : {true, false}) {
        CDataList original = *list;
        CDataList copy = original;
        CDataList& changed = copyChanges ? copy : original;
        const CDataList& kept = copyChanges ? original : copy;
        change(changed);
        expectEntries(kept, before);
        // The changed one is a list of its own: changing it again, as
        // its first change did, leaves the other alone.
        change(changed);
        expectEntries(kept, before);
      }
    }
    expectEntries(*list, before);
  }

  // A thread reads its copy while the list it came from is changed.
  CDataList original = means;
  const std::vector<CData> before = means.ToVector();
  std::thread reader([copy = original, &before, &expectEntries] {
    for (int pass = 0; pass < 20; ++pass) expectEntries(copy, before);
  });
  for (int pass = 0; pass < 20; ++pass) original.SetStat(static_cast<size_t>(pass), 1.0 + pass);
  original.clear();
  reader.join();
}
