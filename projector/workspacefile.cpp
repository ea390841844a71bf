/*
 * Writes and reads the work space layout described in the header through little-endian binary
 * streams. The kind decides which block follows the matrix. Decoding fills a local WorkSpace and
 * copies it into the caller's only after every field has been read, so a Damaged or NotAWorkSpace
 * result leaves the caller's value as it was. Counts are checked against the remaining bytes
 * before anything is allocated or taken.
 */
#include "projector/workspacefile.h"

#include <cstring>

#include "platform/binaryio.h"

namespace projector {

namespace {

// Four doubles for each point. ReadPoints uses this to bound a claimed count.
constexpr size_t kPointBytes = 4 * 8;

bool IsPictureKindValue(int32_t kind) { return kind >= 1 && kind <= 8; }
bool IsTiffKindValue(int32_t kind) { return kind == 9 || kind == 10; }

void WritePoints(platform::BinaryWriter& out, const std::vector<CDataGeo>& points) {
  out.I32LE(static_cast<int32_t>(points.size()));
  for (const CDataGeo& p : points) {
    out.F64LE(p.m_dGeo1);
    out.F64LE(p.m_dGeo2);
    out.F64LE(p.m_dX);
    out.F64LE(p.m_dY);
  }
}

bool ReadPoints(platform::BinaryReader& in, std::vector<CDataGeo>& points) {
  const int32_t count = in.I32LE();
  // The bound comes before resize, so a bogus count cannot allocate: with 100 bytes left, at most
  // 3 points are accepted.
  if (!in.Ok() || count < 0 || static_cast<size_t>(count) > in.Remaining() / kPointBytes) return false;
  points.resize(static_cast<size_t>(count));
  for (CDataGeo& p : points) {
    p.m_dGeo1 = in.F64LE();
    p.m_dGeo2 = in.F64LE();
    p.m_dX = in.F64LE();
    p.m_dY = in.F64LE();
  }
  // One check after the loop covers all of the point reads.
  return in.Ok();
}

void WriteExtent(platform::BinaryWriter& out, const CDataGeo& e) {
  out.F64LE(e.m_dGeo1);
  out.F64LE(e.m_dGeo2);
}

// Only geo1 and geo2 are stored; m_dX and m_dY keep what they held.
void ReadExtent(platform::BinaryReader& in, CDataGeo& e) {
  e.m_dGeo1 = in.F64LE();
  e.m_dGeo2 = in.F64LE();
}

}  // namespace

std::vector<BYTE> EncodeWorkSpace(const WorkSpace& space) {
  platform::BinaryWriter out;
  out.I32LE(kWorkSpaceMagic);
  out.I32LE(space.valid);
  out.I32LE(space.kind);
  out.I32LE(space.width);
  out.I32LE(space.height);
  space.matrix.Write(out);
  if (IsPictureKindValue(space.kind)) {
    out.I32LE(static_cast<int32_t>(space.picture.size()));
    out.Bytes(space.picture.data(), space.picture.size());
    WritePoints(out, space.points);
  } else if (IsTiffKindValue(space.kind)) {
    out.U8(space.geoTiff);
    out.I32LE(space.page);
    WriteExtent(out, space.origin);
    WriteExtent(out, space.size);
    WriteExtent(out, space.visibleOrigin);
    WriteExtent(out, space.visibleSize);
    out.F64LE(space.winLeft);
    out.F64LE(space.winRight);
    out.F64LE(space.winBottom);
    out.F64LE(space.winTop);
    out.I32LE(space.pages);
    // The length includes the terminating zero that c_str supplies: "/a.tif" is written as 7, then
    // 7 bytes.
    out.I32LE(static_cast<int32_t>(space.mapPath.size() + 1));
    out.Bytes(space.mapPath.c_str(), space.mapPath.size() + 1);
    WritePoints(out, space.points);
  }
  return out.Take();
}

WorkSpaceStatus DecodeWorkSpace(std::span<const BYTE> file, WorkSpace& result) {
  platform::BinaryReader in(file);
  // A file too short to hold the magic fails Ok and counts as not a work space.
  if (in.I32LE() != kWorkSpaceMagic || !in.Ok()) return WorkSpaceStatus::NotAWorkSpace;
  WorkSpace space;
  space.valid = in.I32LE();
  space.kind = in.I32LE();
  space.width = in.I32LE();
  space.height = in.I32LE();
  space.matrix.Read(in);
  // One check covers every header field and the matrix.
  if (!in.Ok()) return WorkSpaceStatus::Damaged;

  if (IsPictureKindValue(space.kind)) {
    const int32_t n = in.I32LE();
    // Has is checked before Take, so a length running past the end gives Damaged.
    if (!in.Ok() || n < 0 || !in.Has(static_cast<size_t>(n))) return WorkSpaceStatus::Damaged;
    const std::span<const uint8_t> picture = in.Take(static_cast<size_t>(n));
    space.picture.assign(picture.begin(), picture.end());
  } else if (IsTiffKindValue(space.kind)) {
    space.geoTiff = in.U8();
    space.page = in.I32LE();
    ReadExtent(in, space.origin);
    ReadExtent(in, space.size);
    ReadExtent(in, space.visibleOrigin);
    ReadExtent(in, space.visibleSize);
    space.winLeft = in.F64LE();
    space.winRight = in.F64LE();
    space.winBottom = in.F64LE();
    space.winTop = in.F64LE();
    space.pages = in.I32LE();
    const int32_t length = in.I32LE();
    // A single check after the reads covers every TIFF field read before it.
    if (!in.Ok() || space.pages < 0 || length < 0 || !in.Has(static_cast<size_t>(length)))
      return WorkSpaceStatus::Damaged;
    const std::span<const uint8_t> path = in.Take(static_cast<size_t>(length));
    // Up to the first zero byte.
    if (!path.empty()) {
      const auto* text = reinterpret_cast<const char*>(path.data());
      // strnlen stops at the field's end, so a path without a zero byte takes the whole field;
      // anything after the first zero is dropped. A length of 0 leaves mapPath empty.
      space.mapPath.assign(text, strnlen(text, path.size()));
    }
  } else {
    // Other kinds are written but cannot be read back.
    return WorkSpaceStatus::Damaged;
  }
  // Both kinds end with the points.
  if (!ReadPoints(in, space.points)) return WorkSpaceStatus::Damaged;
  result = std::move(space);
  return WorkSpaceStatus::Ok;
}

}  // namespace projector
