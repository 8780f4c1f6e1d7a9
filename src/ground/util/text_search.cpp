// Case-blind search in code page 437 text.
#include "util/text_search.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define VOREK_SEARCH_AVX2 1
#endif

namespace util {

namespace {

struct FoldTables {
  std::array<unsigned char, 256> Fold{};
  // For each folded byte, the raw bytes that fold to it (at most two are
  // used by the filter; a third never occurs in code page 437).
  std::array<std::array<unsigned char, 2>, 256> Raw{};
};

constexpr FoldTables MakeTables() {
  FoldTables t{};
  for (int c = 0; c < 256; ++c) t.Fold[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c);
  for (int c = 'A'; c <= 'Z'; ++c) t.Fold[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c - 'A' + 'a');
  // Code page 437's capitals with a small letter of their own.
  constexpr unsigned char pairs[][2] = {{0x80, 0x87}, {0x9A, 0x81}, {0x90, 0x82}, {0x8E, 0x84},
                                        {0x8F, 0x86}, {0x92, 0x91}, {0x99, 0x94}, {0xA5, 0xA4}};
  for (const auto& p : pairs) t.Fold[p[0]] = p[1];
  t.Fold[0x01] = ' ';
  for (int c = 0; c < 256; ++c) t.Raw[static_cast<std::size_t>(c)] = {static_cast<unsigned char>(c), static_cast<unsigned char>(c)};
  for (int c = 0; c < 256; ++c) {
    unsigned char f = t.Fold[static_cast<std::size_t>(c)];
    if (f != c) t.Raw[f][1] = static_cast<unsigned char>(c);
  }
  return t;
}

constexpr FoldTables Tables = MakeTables();

bool SameFolded(const unsigned char* text, std::string_view term) {
  for (std::size_t i = 0; i < term.size(); ++i)
    if (Tables.Fold[text[i]] != static_cast<unsigned char>(term[i])) return false;
  return true;
}

#ifdef VOREK_SEARCH_AVX2
// Thirty-two places at a time where the processor has AVX2, as the SSE2
// loop below does sixteen; `i` is left at the first place not looked at.
__attribute__((target("avx2"))) std::size_t FindAvx2(const unsigned char* bytes, std::size_t& i, std::size_t last,
                                                     std::string_view term) {
  const std::size_t m = term.size();
  const auto& first = Tables.Raw[static_cast<unsigned char>(term.front())];
  const auto& end = Tables.Raw[static_cast<unsigned char>(term.back())];
  const __m256i f0 = _mm256_set1_epi8(static_cast<char>(first[0])), f1 = _mm256_set1_epi8(static_cast<char>(first[1]));
  const __m256i l0 = _mm256_set1_epi8(static_cast<char>(end[0])), l1 = _mm256_set1_epi8(static_cast<char>(end[1]));
  for (; i + 32 <= last + 1; i += 32) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + m - 1));
    __m256i hit = _mm256_and_si256(_mm256_or_si256(_mm256_cmpeq_epi8(a, f0), _mm256_cmpeq_epi8(a, f1)),
                                   _mm256_or_si256(_mm256_cmpeq_epi8(b, l0), _mm256_cmpeq_epi8(b, l1)));
    for (auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hit)); mask != 0; mask &= mask - 1) {
      std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (SameFolded(bytes + at, term)) return at;
    }
  }
  return std::string_view::npos;
}

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#endif

}  // namespace

unsigned char FoldCp437(unsigned char c) { return Tables.Fold[c]; }

std::string FoldCp437(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(Tables.Fold[static_cast<unsigned char>(c)]);
  return out;
}

std::vector<std::string> ParseSearchTerms(std::string_view query) {
  std::vector<std::string> terms;
  std::string current;
  bool quoted = false;
  auto finish = [&terms, &current]() {
    while (!current.empty() && current.back() == ' ') current.pop_back();
    if (!current.empty()) terms.push_back(FoldCp437(current));
    current.clear();
  };
  for (char c : query) {
    if (c == '"') {
      finish();
      quoted = !quoted;
    } else if (c == ' ' || c == '\t') {
      if (!quoted) finish();
      else if (!current.empty() && current.back() != ' ') current += ' ';
    } else {
      current += c;
    }
  }
  finish();
  return terms;
}

std::size_t FindFolded(std::string_view text, std::string_view term, std::size_t from) {
  const std::size_t m = term.size();
  if (m == 0) return from <= text.size() ? from : std::string_view::npos;
  if (from > text.size() || text.size() - from < m) return std::string_view::npos;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t last = text.size() - m;  // the last place a match may start
  const auto& first = Tables.Raw[static_cast<unsigned char>(term.front())];
  const auto& end = Tables.Raw[static_cast<unsigned char>(term.back())];
  std::size_t i = from;
#ifdef VOREK_SEARCH_AVX2
  if (HaveAvx2()) {
    std::size_t at = FindAvx2(bytes, i, last, term);
    if (at != std::string_view::npos) return at;
  }
#endif
#if defined(__SSE2__)
  // Sixteen places at a time: the term's first and last bytes, in either
  // case, decide which places are looked at whole.
  const __m128i f0 = _mm_set1_epi8(static_cast<char>(first[0])), f1 = _mm_set1_epi8(static_cast<char>(first[1]));
  const __m128i l0 = _mm_set1_epi8(static_cast<char>(end[0])), l1 = _mm_set1_epi8(static_cast<char>(end[1]));
  for (; i + 16 <= last + 1; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + m - 1));
    __m128i hit = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(a, f0), _mm_cmpeq_epi8(a, f1)),
                                _mm_or_si128(_mm_cmpeq_epi8(b, l0), _mm_cmpeq_epi8(b, l1)));
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit)); mask != 0; mask &= mask - 1) {
      std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (SameFolded(bytes + at, term)) return at;
    }
  }
#endif
  for (; i <= last; ++i)
    if (Tables.Fold[bytes[i]] == static_cast<unsigned char>(term.front()) && SameFolded(bytes + i, term)) return i;
  return std::string_view::npos;
}

}  // namespace util
