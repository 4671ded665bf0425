// The program's string table (res/strings.inc): texts shown to the
// user and a few configuration values, by entry number. Windows programs
// that link the table as a resource read it from there; every other program
// (and POSIX) reads the copy compiled in from the same source. Texts come
// out narrow, in the active code page.
#pragma once

#include <string>

namespace VodoZorezire {

namespace strings {
constexpr int kUpdaterTorrentUrl = 104;
constexpr int kDownloaderName = 105;  // window title; the autorun value's name
constexpr int kDefaultDownloadSpeed = 107;
constexpr int kDefaultUploadSpeed = 108;
constexpr int kUpdaterName = 109;
constexpr int kCompanyFolder = 111;
constexpr int kGotIt = 114;
constexpr int kProductFolder = 115;
constexpr int kSettingsFileName = 117;
constexpr int kPromptCaption = 119;
constexpr int kChooseSavePath = 120;  // also: no usable download folder yet
constexpr int kFolderMissing = 121;
constexpr int kNotEnoughSpace = 122;
constexpr int kGameFolder = 123;
constexpr int kFreeSpaceLine = 125;
constexpr int kExtracting = 126;
constexpr int kFolderInUse = 128;  // a format: the folder
constexpr int kStartFailed = 130;
// The failure box: a sentence per cause (the first two are formats: the
// server), the failing files' heading and count, and its buttons.
constexpr int kCauseUnreachable = 160;
constexpr int kCauseCertificate = 161;
constexpr int kCauseNoSuchFile = 162;
constexpr int kCauseDiskFull = 163;
constexpr int kCauseDamaged = 164;
constexpr int kCauseSignature = 165;
constexpr int kFailedFiles = 166;
constexpr int kFailedFileCount = 167;  // a format: how many files failed
constexpr int kRetry = 168;
constexpr int kOpenLog = 169;
constexpr int kCloseBox = 170;
constexpr int kProxyFailed = 171;  // the failure box: the run failed at the proxy
// Verify and repair from the settings menu.
constexpr int kRepairTitle = 172;     // the menu item and the boxes' caption
constexpr int kRepairQuestion = 173;  // a format: damaged, missing, megabytes
constexpr int kRepairIntact = 174;    // a format: intact files
constexpr int kRepairDone = 175;      // a format: damaged, missing, megabytes
constexpr int kRepairDeclined = 176;  // a format: damaged, missing
constexpr int kRepairUnlisted = 177;  // a format: files the release does not name
constexpr int kRepairBusy = 178;
constexpr int kRepairDeclinedLine = 179;
// An installed game: the check of the release at start, and its update.
constexpr int kUpdateChecking = 190;
constexpr int kUpToDate = 191;
constexpr int kUpdateFound = 192;  // a format: megabytes to fetch
constexpr int kUpdateSpace = 193;  // a format: space needed, space free
constexpr int kUpdated = 194;      // a format: files, megabytes fetched
constexpr int kUpdateCheckFailed = 195;
constexpr int kUpdateNoSpace = 196;  // a format: space needed, space free
constexpr int kUpdatedStartHint = 197;
constexpr int kUpdateTitle = 198;
// The failure box: a file the run could not replace.
constexpr int kCauseInUse = 180;
constexpr int kCauseReadOnly = 181;
}  // namespace strings

// Puts entry id into text and returns true; a missing entry leaves text as
// it was (callers preset a default) and returns false.
bool LoadResString(int id, std::string& text);
// The entry, or an empty string.
std::string GetResString(int id);
// The compiled-in copy alone, whatever the program carries.
bool LoadCompiledResString(int id, std::string& text);

}  // namespace VodoZorezire
