#include <gtest/gtest.h>

#include <cwchar>
#include <set>

namespace {

struct Entry {
  unsigned id;
  const wchar_t* text;
};

// The same file the resource script expands into its string table.
const Entry kEntries[] = {
#define TARVO_STRING(id, text) {id, L"" text},
#include "strings.inc"
#undef TARVO_STRING
};

TEST(StringTable, IdsAreUniqueAndInTheTablesRange) {
  std::set<unsigned> seen;
  for (const Entry& e : kEntries) {
    EXPECT_TRUE(seen.insert(e.id).second) << "id " << e.id << " twice";
    // The original table's range, and the block of the texts added beside it.
    const bool original = e.id >= 104u && e.id <= 130u;
    const bool added = e.id >= 160u && e.id <= 199u;
    EXPECT_TRUE(original || added) << "id " << e.id;
    EXPECT_GT(std::wcslen(e.text), 0u) << e.id;
  }
}

TEST(StringTable, WideTextsSurviveTheSourceEncoding) {
  // UTF-8 source, UTF-16 (or UTF-32) literals: each Chinese character is one unit.
  for (const Entry& e : kEntries) {
    if (e.id == 105) {
      EXPECT_EQ(std::wstring(e.text), std::wstring(L"Tarvo") + L"\u4e0b\u8f7d\u5668");
    }
    if (e.id == 119) {
      EXPECT_EQ(std::wcslen(e.text), 2u);
    }
  }
}

}  // namespace
