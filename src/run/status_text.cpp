// The run's status texts, as the window and the log show them.
#include <cstdio>

#include "run/download_context.h"

namespace VodoZorezire {

// The two states whose texts take values. Macros, so that every use is a
// string literal the compiler checks against its arguments.
#define TARVO_DOWNLOADING_FORMAT "[%d/%d|%.1f%%|%.2fKB/s]正在下载%s..."
// Filled with the one-based position, the file count and the name, as FormatStatusText passes
// them; the downloading format above takes the percentage and the speed in KB/s between the counts
// and the name.
#define TARVO_MERGING_FORMAT "[%d/%d]正在合并文件%s..."
// Plain text, yet FormatStatusText pastes it into a format between a percentage-and-speed prefix
// and the name, so a % sign here would be read as a conversion.
#define TARVO_VERIFYING_TEXT "正在校验游戏文件…"
// Also pasted into a format, ahead of the minutes and seconds waited.
#define TARVO_WAITING_FOR_NETWORK_TEXT "网络连接已断开，正在等待重新连接…"

// No default in the switches below: a state or an error without a text is a
// compile error.
const char* DownloadStateText(uint32_t state) {
  // The number is cast to the enum; one that is no enumerator matches no case and gets the empty
  // text below.
  switch (static_cast<DownloadState>(state)) {
    case DOWNLOAD_STATE_IDLE:
      return "下载即将开始...";
    case DOWNLOAD_STATE_INITIALIZED:
      return "正在初始化...";
    case DOWNLOAD_STATE_FETCHING_SEED:
      return "正在获取种子文件...";
    case DOWNLOAD_STATE_PARSING_SEED:
      return "正在解析种子文件...";
    case DOWNLOAD_STATE_FETCHING_FILE_LIST:
      return "正在获取全文件列表...";
    case DOWNLOAD_STATE_EXTRACTING_FILE_LIST:
      return "正在提取全文件列表信息...";
    case DOWNLOAD_STATE_PARSING_FILE_LIST:
      return "正在解析全文件列表信息...";
    case DOWNLOAD_STATE_DOWNLOADING:
      // The format itself, its conversions unfilled; FormatStatusText fills it and returns before
      // asking here for this state.
      return TARVO_DOWNLOADING_FORMAT;
    case DOWNLOAD_STATE_SUCCEEDED:
      return "下载成功！";
    case DOWNLOAD_STATE_FAILED:
      return "下载失败！";
    case DOWNLOAD_STATE_PAUSING:
      return "正在尝试暂停中，可能需要几分钟，请稍等...";
    case DOWNLOAD_STATE_PAUSED:
      return "下载已暂停";
    case DOWNLOAD_STATE_PAUSE_ERROR:
      return "暂停出错，请稍后重试";
    case DOWNLOAD_STATE_SPLITTING_SUBTASKS:
      return "正在拆分子任务...";
    case DOWNLOAD_STATE_MERGING:
      return TARVO_MERGING_FORMAT;
    case DOWNLOAD_STATE_VERIFYING:
      return TARVO_VERIFYING_TEXT;
    case DOWNLOAD_STATE_WAITING_FOR_NETWORK:
      return TARVO_WAITING_FOR_NETWORK_TEXT;
  }
  return "";
}

const char* DownloadErrorText(uint32_t error) {
  // As for states: an error number that is no enumerator gets the empty text.
  switch (static_cast<DownloadError>(error)) {
    case DOWNLOAD_ERROR_SEED_DOWNLOAD_FAILED:
      return "种子文件下载失败";
    case DOWNLOAD_ERROR_SEED_PARSE_FAILED:
      return "种子文件解析失败";
    case DOWNLOAD_ERROR_FILE_LIST_DOWNLOAD_FAILED:
      return "全文件列表下载失败";
    case DOWNLOAD_ERROR_FILE_LIST_EXTRACT_FAILED:
      return "全文件列表解压失败";
    case DOWNLOAD_ERROR_FILE_LIST_PARSE_FAILED:
      return "全文件列表解析失败";
    case DOWNLOAD_ERROR_FILES_DOWNLOAD_FAILED:
      return "未能成功下载全部文件";
    case DOWNLOAD_ERROR_NO_FILES_NEEDED:
      return "无文件可下载";
    case DOWNLOAD_ERROR_SUBTASK_SPLIT_FAILED:
      return "拆分子任务失败";
    case DOWNLOAD_ERROR_SUBFILE_MERGE_FAILED:
      return "合并子文件失败";
    case DOWNLOAD_ERROR_SIGNATURE_MISSING:
      return "发布文件缺少签名，已停止下载。";
    case DOWNLOAD_ERROR_SIGNATURE_INVALID:
      return "发布文件签名无效，已停止下载。";
    case DOWNLOAD_ERROR_SIGNATURE_UNKNOWN_KEY:
      return "发布文件由未知密钥签名，已停止下载。";
    case DOWNLOAD_ERROR_RELEASE_DOWNGRADE:
      return "发布版本低于已安装的版本，已停止下载。";
    case DOWNLOAD_ERROR_RELEASE_EXPIRED:
      return "发布文件已过期，已停止下载。";
    case DOWNLOAD_ERROR_FILE_LIST_TOO_LONG:
      return "全文件列表超出种子文件所述的大小，已停止下载。";
    case DOWNLOAD_ERROR_FILE_CONTENT_REFUSED:
      return "文件内容与签名的发布列表不符，已停止下载。";
  }
  return "";
}

// Fills the texts that take values and hands the rest to DownloadStateText; a text longer than
// 1023 bytes is cut short by snprintf.
std::string FormatStatusText(const DownloadProgress& progress, double speedKB, const std::string& name) {
  // One-based for display: currentIndex 2 of fileCount 10 shows as [3/10.
  const int position = static_cast<int>(progress.currentIndex + 1);
  const int count = static_cast<int>(progress.fileCount);
  char buffer[1024];
  switch (static_cast<DownloadState>(progress.state)) {
    case DOWNLOAD_STATE_DOWNLOADING:
      std::snprintf(buffer, sizeof buffer, TARVO_DOWNLOADING_FORMAT, position, count,
                    static_cast<double>(progress.progress) * 100, speedKB, name.c_str());
      return buffer;
    case DOWNLOAD_STATE_MERGING:
      std::snprintf(buffer, sizeof buffer, TARVO_MERGING_FORMAT, position, count, name.c_str());
      return buffer;
    case DOWNLOAD_STATE_VERIFYING:
      // Adjacent literals join into one format, so the name follows the verifying text directly.
      std::snprintf(buffer, sizeof buffer, "[%.1f%%|%.2fKB/s]" TARVO_VERIFYING_TEXT "%s",
                    static_cast<double>(progress.progress) * 100, speedKB, name.c_str());
      return buffer;
    case DOWNLOAD_STATE_WAITING_FOR_NETWORK: {
      // Shown as minutes:seconds, the seconds padded to two digits: 125 seconds print as 2:05.
      const unsigned waited = progress.networkWaitSeconds;
      std::snprintf(buffer, sizeof buffer, TARVO_WAITING_FOR_NETWORK_TEXT "（已等待 %u:%02u）", waited / 60,
                    waited % 60);
      return buffer;
    }
    // These states take no values, so they leave the switch for their fixed text.
    case DOWNLOAD_STATE_IDLE:
    case DOWNLOAD_STATE_INITIALIZED:
    case DOWNLOAD_STATE_FETCHING_SEED:
    case DOWNLOAD_STATE_PARSING_SEED:
    case DOWNLOAD_STATE_FETCHING_FILE_LIST:
    case DOWNLOAD_STATE_EXTRACTING_FILE_LIST:
    case DOWNLOAD_STATE_PARSING_FILE_LIST:
    case DOWNLOAD_STATE_SUCCEEDED:
    case DOWNLOAD_STATE_FAILED:
    case DOWNLOAD_STATE_PAUSING:
    case DOWNLOAD_STATE_PAUSED:
    case DOWNLOAD_STATE_PAUSE_ERROR:
    case DOWNLOAD_STATE_SPLITTING_SUBTASKS:
      break;
  }
  // Also reached by a number outside the enum, which gets the empty text.
  return DownloadStateText(progress.state);
}

}  // namespace VodoZorezire
