// The console programs' messages in the user's language: Simplified Chinese
// when the user's locale is Chinese, English otherwise, the same for a whole
// run. One catalog, support/messages.inc, compiled into the program, pairs
// each message's English text with its Chinese one, as a gettext catalog
// pairs a message id with its translations: code passes the text it was
// written in (English for the programs' own messages, the Chinese wording
// for the engine's status texts) and gets the user's language back; a text
// the catalog lacks comes back as it is. The log is never translated.
#pragma once

#include <cstdint>
#include <string>

namespace VodoZorezire {

enum class Language { English, Chinese };

// The run's language: the user's (platform::UserLanguageIsChinese) unless a
// program or a test chose one.
Language CurrentLanguage();
void SetLanguage(Language language);

// The message in the run's language.
const char* Tr(const char* message);
// A message with a count, by the language's plural rule (English: one and
// other; Chinese: one form). The catalog keys it by its English singular.
const char* TrN(const char* singular, const char* plural, uint64_t count);

// printf into a string; with Tr for a translated format, whose conversions
// the catalog's test keeps equal to the English ones.
std::string Format(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The catalog as it is compiled in, for its tests.
struct CatalogEntry {
  const char* english;
  const char* englishPlural;  // nullptr for a message without a count
  const char* chinese;
};
const CatalogEntry* CatalogBegin();
const CatalogEntry* CatalogEnd();

}  // namespace VodoZorezire
