// The message catalog and its lookup.
#include "support/messages.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "platform/locale.h"

namespace VodoZorezire {

namespace {

// Each TARVO_MESSAGE line of messages.inc becomes an entry with a null plural, and each
// TARVO_PLURAL line becomes one with both English forms.
const CatalogEntry kCatalog[] = {
#define TARVO_MESSAGE(english, chinese) {english, nullptr, chinese},
#define TARVO_PLURAL(one, other, chinese) {one, other, chinese},
#include "support/messages.inc"
#undef TARVO_MESSAGE
#undef TARVO_PLURAL
};

// 0 not chosen yet, else the Language plus one.
std::atomic<int> g_language{0};

// The string_view keys view the catalog's own literals, which last as long as the program, and
// hash by content, so any copy of a text finds its entry.
struct Index {
  std::unordered_map<std::string_view, const CatalogEntry*> byEnglish;
  std::unordered_map<std::string_view, const CatalogEntry*> byChinese;
};

const Index& TheIndex() {
  // Built on the first call; a function-local static is initialized once even with several
  // threads. Plural entries stay out of the Chinese index, and on a duplicate key emplace keeps
  // the first entry.
  static const Index index = [] {
    Index built;
    for (const CatalogEntry& entry : kCatalog) {
      built.byEnglish.emplace(entry.english, &entry);
      if (entry.englishPlural == nullptr) built.byChinese.emplace(entry.chinese, &entry);
    }
    return built;
  }();
  return index;
}

}  // namespace

Language CurrentLanguage() {
  int chosen = g_language.load(std::memory_order_relaxed);
  if (chosen == 0) {
    const Language found = platform::UserLanguageIsChinese() ? Language::Chinese : Language::English;
    int expected = 0;
    // Only the first writer sets the value; a caller that loses the exchange, or a SetLanguage
    // made in between, sees the stored choice on the reload.
    g_language.compare_exchange_strong(expected, static_cast<int>(found) + 1);
    chosen = g_language.load(std::memory_order_relaxed);
  }
  return static_cast<Language>(chosen - 1);
}

void SetLanguage(Language language) { g_language.store(static_cast<int>(language) + 1); }

const char* Tr(const char* message) {
  const Index& index = TheIndex();
  // A Chinese run looks the text up by its English form, any other run by its Chinese form; a text
  // not found, such as English in an English run, comes back unchanged.
  if (CurrentLanguage() == Language::Chinese) {
    const auto found = index.byEnglish.find(message);
    return found == index.byEnglish.end() ? message : found->second->chinese;
  }
  const auto found = index.byChinese.find(message);
  return found == index.byChinese.end() ? message : found->second->english;
}

const char* TrN(const char* singular, const char* plural, uint64_t count) {
  if (CurrentLanguage() == Language::English) return count == 1 ? singular : plural;
  const auto found = TheIndex().byEnglish.find(singular);
  return found == TheIndex().byEnglish.end() ? (count == 1 ? singular : plural) : found->second->chinese;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  // The first pass only measures. The copied va_list feeds the second pass, because the first one
  // is used up. A zero or negative length gives an empty string.
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(&text[0], text.size(), format, again);
    text.resize(static_cast<size_t>(length));
  }
  va_end(again);
  return text;
}

const CatalogEntry* CatalogBegin() { return std::begin(kCatalog); }
const CatalogEntry* CatalogEnd() { return std::end(kCatalog); }

}  // namespace VodoZorezire
