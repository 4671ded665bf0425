// What a program that carries no blobs sees, and the failure answers of the
// library and unique-file calls. The loaded-library paths run against the
// real accelerator library in the net tests.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/directories.h"
#include "platform/dynamic_library.h"
#include "platform/embedded_resource.h"
#include "platform/files.h"
#include "platform/unique_file.h"
#include "support/temp_dir.h"

namespace {

TEST(EmbeddedResource, AProgramWithoutBlobsHasNone) {
  const void* data = nullptr;
  size_t size = 0;
  EXPECT_FALSE(platform::LoadEmbeddedResource(210, "Program", &data, &size));
  EXPECT_EQ(data, nullptr);
  EXPECT_FALSE(platform::LoadEmbeddedResource(210, nullptr, &data, &size));
}

TEST(DynamicLibrary, MissingOrBrokenLibrariesDoNotLoad) {
  testing_support::TempDir dir;
  EXPECT_EQ(platform::LoadDynamicLibrary(dir / "missing.dll"), nullptr);
  testing_support::WriteFile(dir / "broken.dll", "not a library");
  EXPECT_EQ(platform::LoadDynamicLibrary(dir / "broken.dll"), nullptr);
  EXPECT_EQ(platform::FindLibrarySymbol(nullptr, "init"), nullptr);
  EXPECT_FALSE(platform::FreeDynamicLibrary(nullptr));
}

TEST(UniqueFile, EachCallCreatesAnotherEmptyFile) {
  testing_support::TempDir dir;
  const std::string base = dir.path() + platform::NativeSeparator();
  std::set<std::string> names;
  for (int i = 0; i < 3; ++i) {
    const std::string name = platform::CreateUniqueFile(base, "nsh_");
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name.compare(0, base.size() + 3, base + "nsh"), 0) << name;
    EXPECT_EQ(platform::FileSize64(name), 0);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 3u);
  EXPECT_TRUE(platform::CreateUniqueFile(dir / "missing" + platform::NativeSeparator(), "nsh_").empty());
}

}  // namespace
