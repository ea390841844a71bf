/*
 * Serializes two fixed-size survey records, PointHeader and CDssData, field by field through the
 * platform binary reader and writer, and defines how CAPInfo channel records are assigned. Each
 * Read consumes its fields in the same order and widths as the matching Write, so the two stay
 * paired. Each Read checks that its whole record is present before taking any field. CAPInfo's
 * copy assignment shares settings, samples and the fitted line but not the target's own grid,
 * marker or picture, while its move assignment carries all of these, the picture pointer included.
 */
#include "analyzer/records/data.h"

#include <utility>

// The order and width of these calls is the stored layout. Read takes exactly the same sequence,
// so moving or resizing one field here shifts every field after it in existing files.
void PointHeader::Write(platform::BinaryWriter& out) const {
  out.F64LE(m_dLat);
  out.F64LE(m_dLon);
  out.U8(m_nMonth);
  out.U8(m_nDay);
  out.U16LE(m_nYear);
  out.U8(m_nHour);
  out.U8(m_nMinute);
  out.U8(m_nSecond);
  out.U32LE(m_dwReceiverWord);
  out.I32LE(m_nAltitude);
  out.U16LE(m_nVelocity);
  out.U16LE(m_nReceiverWord1);
  out.U16LE(m_nReceiverWord2);
  out.U8(m_nFixMode);
  out.U16LE(m_nSamples);
  out.Bytes(m_Reserved.data(), m_Reserved.size());
  out.U8(m_nReserved);
}

bool PointHeader::Read(platform::BinaryReader& in) {
  // The whole record is checked before any field is read, so a short input leaves the members as
  // they were instead of half-overwritten.
  if (!in.Has(kSize)) {
    in.Skip(kSize);  // marks the reader as failed
    return false;
  }
  m_dLat = in.F64LE();
  m_dLon = in.F64LE();
  m_nMonth = in.U8();
  m_nDay = in.U8();
  m_nYear = in.U16LE();
  m_nHour = in.U8();
  m_nMinute = in.U8();
  m_nSecond = in.U8();
  m_dwReceiverWord = in.U32LE();
  m_nAltitude = in.I32LE();
  m_nVelocity = in.U16LE();
  m_nReceiverWord1 = in.U16LE();
  m_nReceiverWord2 = in.U16LE();
  m_nFixMode = in.U8();
  m_nSamples = in.U16LE();
  // The reserved bytes are kept as read, so a later Write gives them back unchanged.
  in.Bytes(m_Reserved.data(), m_Reserved.size());
  m_nReserved = in.U8();
  return true;
}

void CDssData::Write(platform::BinaryWriter& out) const {
  out.I16LE(m_nChannel);
  out.I16LE(m_nRssi);
  out.F64LE(m_dFreq);
  out.U16LE(m_nCount);
}

bool CDssData::Read(platform::BinaryReader& in) {
  // This is the same all-or-nothing guard as in PointHeader::Read.
  if (!in.Has(kSize)) {
    in.Skip(kSize);
    return false;
  }
  m_nChannel = in.I16LE();
  m_nRssi = in.I16LE();
  m_dFreq = in.F64LE();
  m_nCount = in.U16LE();
  return true;
}

CAPInfo& CAPInfo::operator=(const CAPInfo& other) {
  if (this == &other) return *this;
  m_bSelected = other.m_bSelected;
  m_nState = other.m_nState;
  m_crColor = other.m_crColor;
  m_dFreq = other.m_dFreq;
  m_bBsInput = other.m_bBsInput;
  m_strMac = other.m_strMac;
  m_strName = other.m_strName;
  m_nChannel = other.m_nChannel;
  m_Data = other.m_Data;
  m_LocalMeans = other.m_LocalMeans;
  m_geoSize = other.m_geoSize;
  m_geoOrigin = other.m_geoOrigin;
  m_geoBs = other.m_geoBs;
  m_dGridMax = other.m_dGridMax;
  m_dGridMin = other.m_dGridMin;
  m_nGridCols = other.m_nGridCols;
  m_nGridRows = other.m_nGridRows;
  m_fRadius = other.m_fRadius;
  m_dShadowStd = other.m_dShadowStd;
  m_dSlope = other.m_dSlope;
  m_dIntercept = other.m_dIntercept;
  // m_Grid, m_nBsBitmap, m_nBsBitmapIndex and m_pGridBitmap stay the target's own.
  return *this;
}

// Strings and sample lists are moved and scalars are copied. Unlike copy assignment, m_Grid and
// the bitmap marker fields come across too.
CAPInfo& CAPInfo::operator=(CAPInfo&& other) noexcept {
  if (this == &other) return *this;
  m_bSelected = other.m_bSelected;
  m_nState = other.m_nState;
  m_bBsInput = other.m_bBsInput;
  m_crColor = other.m_crColor;
  m_dFreq = other.m_dFreq;
  m_strName = std::move(other.m_strName);
  m_strMac = std::move(other.m_strMac);
  m_nChannel = other.m_nChannel;
  m_Data = std::move(other.m_Data);
  m_LocalMeans = std::move(other.m_LocalMeans);
  m_Grid = std::move(other.m_Grid);
  m_geoSize = other.m_geoSize;
  m_geoOrigin = other.m_geoOrigin;
  m_geoBs = other.m_geoBs;
  m_nBsBitmap = other.m_nBsBitmap;
  m_nBsBitmapIndex = other.m_nBsBitmapIndex;
  m_dGridMax = other.m_dGridMax;
  m_dGridMin = other.m_dGridMin;
  m_fRadius = other.m_fRadius;
  m_nGridCols = other.m_nGridCols;
  m_nGridRows = other.m_nGridRows;
  m_dShadowStd = other.m_dShadowStd;
  m_dSlope = other.m_dSlope;
  m_dIntercept = other.m_dIntercept;
  // Nulling the source's pointer leaves the picture named by the target alone, so the emptied
  // source no longer points at it.
  m_pGridBitmap = std::exchange(other.m_pGridBitmap, nullptr);
  return *this;
}
