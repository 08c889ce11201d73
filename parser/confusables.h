// Look-alike letters that channels use to disguise words: Cyrillic, Greek, Latin small
// capitals and Arabic-Indic digits, each with the ASCII character it stands for. Used only by
// normalisation and name cleaning. Constant tables; thread-safe.
#pragma once

#include <cstddef>

namespace qv::confusables {

// Number of entries of each table (the look-alike table includes the small capitals).
inline constexpr std::size_t kLookAlikeCount = 110;
inline constexpr std::size_t kSmallCapitalCount = 25;

// The character `cp` stands for, or `cp` itself when it is no known look-alike.
char32_t fold(char32_t cp);

// The capital letter a Latin small capital stands for, or 0 when `cp` is none.
char small_capital(char32_t cp);

}  // namespace qv::confusables
