// The proxy the user's Internet Options name for a URL, through WinHTTP.
#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <string>

#include "platform/proxy.h"

namespace platform {

namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

std::string Narrow(const wchar_t* text) {
  if (!text || !*text) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

// The strings WinHTTP hands out are the caller's to free.
struct GlobalText {
  wchar_t* text = nullptr;
  ~GlobalText() {
    if (text) GlobalFree(text);
  }
};

struct UserSettings {
  GlobalText autoConfigUrl, proxy, bypass;
  bool autoDetect = false;
};

struct InternetHandle {
  HINTERNET handle = nullptr;
  ~InternetHandle() {
    if (handle) WinHttpCloseHandle(handle);
  }
};

constexpr wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// A string value of the user's Internet Settings, in memory WinHTTP's way.
wchar_t* ReadSettingText(const wchar_t* name) {
  DWORD bytes = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, kInternetSettings, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
          ERROR_SUCCESS ||
      bytes <= sizeof(wchar_t))
    return nullptr;
  wchar_t* text = static_cast<wchar_t*>(GlobalAlloc(GPTR, bytes));
  if (text &&
      RegGetValueW(HKEY_CURRENT_USER, kInternetSettings, name, RRF_RT_REG_SZ, nullptr, text, &bytes) != ERROR_SUCCESS) {
    GlobalFree(text);
    return nullptr;
  }
  return text;
}

// The values Internet Options keeps beside its binary record: what tools and
// policy scripts write, and all that some systems (Wine) keep.
void ReadPlainValues(UserSettings& settings) {
  settings.autoConfigUrl.text = ReadSettingText(L"AutoConfigURL");
  DWORD enabled = 0, size = sizeof enabled;
  if (RegGetValueW(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable", RRF_RT_REG_DWORD, nullptr, &enabled, &size) !=
          ERROR_SUCCESS ||
      enabled == 0)
    return;
  settings.proxy.text = ReadSettingText(L"ProxyServer");
  if (!settings.bypass.text) settings.bypass.text = ReadSettingText(L"ProxyOverride");
}

void ReadUserSettings(UserSettings& settings) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
  if (WinHttpGetIEProxyConfigForCurrentUser(&config)) {
    settings.autoDetect = config.fAutoDetect != FALSE;
    settings.autoConfigUrl.text = config.lpszAutoConfigUrl;
    settings.proxy.text = config.lpszProxy;
    settings.bypass.text = config.lpszProxyBypass;
  }
  if (!settings.autoConfigUrl.text && !settings.proxy.text) ReadPlainValues(settings);
}

// The script's (or the detected script's) answer for the URL: true when it
// gave one, with proxy empty for DIRECT.
bool AskScript(const UserSettings& settings, const std::string& url, const std::string& scheme, std::string& proxy) {
  InternetHandle session;
  session.handle =
      WinHttpOpen(L"Tarvo", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session.handle) return false;
  WINHTTP_AUTOPROXY_OPTIONS options = {};
  if (settings.autoConfigUrl.text) {
    options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = settings.autoConfigUrl.text;
  } else {
    options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info = {};
  const std::wstring wideUrl = Wide(url);
  if (!WinHttpGetProxyForUrl(session.handle, wideUrl.c_str(), &options, &info)) return false;
  GlobalText list, bypass;
  list.text = info.lpszProxy;
  bypass.text = info.lpszProxyBypass;
  proxy.clear();
  if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY)
    proxy = WithProxyScheme(ProxyForScheme(Narrow(list.text), scheme));
  return true;
}

}  // namespace

// A script or detection that fails falls back to the static proxy, as the
// system's own programs do.
std::string SystemProxyFor(const std::string& url) {
  UserSettings settings;
  ReadUserSettings(settings);
  const UrlParts parts = SplitUrl(url);
  std::string proxy;
  if ((settings.autoConfigUrl.text || settings.autoDetect) && AskScript(settings, url, parts.scheme, proxy))
    return proxy;
  if (!settings.proxy.text) return std::string();
  if (InBypassList(Narrow(settings.bypass.text), parts.host, parts.port)) return std::string();
  return WithProxyScheme(ProxyForScheme(Narrow(settings.proxy.text), parts.scheme));
}

}  // namespace platform
