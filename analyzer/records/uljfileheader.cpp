/*
 * Reads and writes the header field by field in file order, with the matrix between the type byte
 * and the trailing word; Read stores every value as found, magic and type included.
 */
#include "analyzer/records/uljfileheader.h"

namespace projector {

void UljFileHeader::Read(platform::BinaryReader& in) {
  m_nLeading = in.I32LE();
  m_nMagic = in.I32LE();
  m_nVersion = in.I16LE();
  m_nReserved = in.I16LE();
  m_nFileType = in.U8();
  m_Matrix.Read(in);
  m_nTrailing = in.I32LE();
}

void UljFileHeader::Write(platform::BinaryWriter& out) const {
  out.I32LE(m_nLeading);
  out.I32LE(m_nMagic);
  out.I16LE(m_nVersion);
  out.I16LE(m_nReserved);
  out.U8(m_nFileType);
  m_Matrix.Write(out);
  out.I32LE(m_nTrailing);
}

}  // namespace projector
