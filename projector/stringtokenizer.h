// Splitting a line of text into tokens, and the small text tests the
// GeoTIFF citation reader needs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace projector {

class StringTokenizer {
 public:
  StringTokenizer() { SetDefaultDelimiters(); }
  virtual ~StringTokenizer() = default;

  // Comma, tab and space.
  void SetDefaultDelimiters() { m_strDelimiters = ",\t "; }
  void SetDelimiters(const std::string& delimiters) { m_strDelimiters = delimiters; }

  // Splits text into Tokens(). Control characters, and bytes from 128 up,
  // separate tokens like the delimiters do, except inside quotes.
  void Tokenize(const std::string& text);
  bool IsDelimiter(char c) const;

  const std::vector<std::string>& Tokens() const { return m_Tokens; }

  // Options, all off by default.
  bool m_bDoubleQuotes = false;  // "a b" is one token
  bool m_bSingleQuotes = false;  // 'a b' is one token
  size_t m_nLimit = 0;           // stop after this many tokens (0: no limit)
  bool m_bKeepQuotes = false;    // the quotes stay part of the token
  bool m_bKeepEmpty = false;     // empty tokens between delimiters are kept

 private:
  void Emit(std::string& token);

  std::string m_strDelimiters;
  std::vector<std::string> m_Tokens;
};

// False for an empty prefix or a text shorter than it.
bool StartsWith(const std::string& text, const std::string& prefix);
// a to z only; other bytes are kept.
std::string ToUpperAscii(std::string text);
// An optional leading "-" and decimal digits only ("+" is not accepted);
// a lone "-" counts, an empty text does not.
bool IsSignedInteger(const std::string& text);

}  // namespace projector
