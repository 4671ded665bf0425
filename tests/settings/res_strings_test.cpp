// The string table: the texts the program shows, from the one source, the
// same whether a Windows program reads its linked table or the compiled-in
// copy.
#include "settings/res_strings.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/embedded_resource.h"

namespace VodoZorezire {
namespace {

TEST(ResStrings, EntriesAsTheProgramShowsThem) {
  const struct {
    int id;
    const char* text;
  } cases[] = {
      {strings::kDownloaderName, "Tarvo下载器"},
      {strings::kDefaultDownloadSpeed, "100000"},
      {strings::kDefaultUploadSpeed, "4096"},
      {strings::kPromptCaption, "提示"},
      {strings::kChooseSavePath, "请选择保存路径"},
      {strings::kNotEnoughSpace, "磁盘空间不足，安装包最小需要%sGB空间，请换一个下载目录！"},
      {strings::kFreeSpaceLine, "可用空间：%.1fGB   需要空间：%sGB "},
      {strings::kStartFailed, "未能正确启动下载进程!"},
      {strings::kProxyFailed, "无法通过代理服务器连接…"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ActiveToUtf8(GetResString(c.id)), c.text) << c.id;
}

TEST(ResStrings, AMissingEntryKeepsTheCallersDefault) {
  std::string text = "default";
  EXPECT_FALSE(LoadResString(106, text));
  EXPECT_EQ(text, "default");
  EXPECT_EQ(GetResString(131), "");
  EXPECT_TRUE(LoadResString(strings::kGameFolder, text));
  EXPECT_EQ(text, "Tarvo");
}

// On Windows this program links the table as a resource: the resource
// compiler's reading of the source must agree with the compiler's.
TEST(ResStrings, LinkedTableAndCompiledCopyAgree) {
#ifdef _WIN32
  std::u16string linked;
  ASSERT_TRUE(platform::LoadStringResource(strings::kDownloaderName, &linked));
#endif
  for (int id = 100; id <= 135; ++id) {
    std::string linked = "absent", compiled = "absent";
    EXPECT_EQ(LoadResString(id, linked), LoadCompiledResString(id, compiled)) << id;
    EXPECT_EQ(linked, compiled) << id;
  }
}

}  // namespace
}  // namespace VodoZorezire
