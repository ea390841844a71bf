/*
 * Splits text in one pass: characters gather in a running token that Emit flushes at each
 * delimiter, control byte or quote, dropping empty tokens unless they are kept; a quote toggles a
 * state in which delimiters count as plain text.
 */
#include "projector/stringtokenizer.h"

namespace projector {

bool StringTokenizer::IsDelimiter(char c) const {
  return c != '\0' && m_strDelimiters.find(c) != std::string::npos;
}

void StringTokenizer::Emit(std::string& token) {
  if (m_bKeepEmpty || !token.empty()) m_Tokens.push_back(token);
  token.clear();
}

void StringTokenizer::Tokenize(const std::string& text) {
  m_Tokens.clear();
  std::string token;
  bool inQuotes = false;
  for (const char c : text) {
    const bool quote = (m_bDoubleQuotes && c == '"') || (m_bSingleQuotes && c == '\'');
    if (quote) {
      if (!m_bKeepQuotes) {
        Emit(token);
      } else if (inQuotes) {
        token += c;
        Emit(token);
      } else {
        Emit(token);
        token += c;
      }
      inQuotes = !inQuotes;
    } else if (inQuotes) {
      token += c;
    } else if (IsDelimiter(c) || static_cast<signed char>(c) < ' ') {
      Emit(token);
      // The limit is checked only at a delimiter and counts kept tokens; with a limit of 2, "a b
      // c" stops at the second space and "c" is dropped.
      if (m_nLimit != 0 && m_Tokens.size() >= m_nLimit) return;
    } else {
      token += c;
    }
  }
  // Flushes the last token, including the text of a quote that was never closed.
  Emit(token);
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return !prefix.empty() && text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string ToUpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool IsSignedInteger(const std::string& text) {
  if (text.empty()) return false;
  for (size_t i = text[0] == '-' ? 1 : 0; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

}  // namespace projector
