// What the tests look at inside a CDownloadContext that no program reads
// (the worker slots, the timed run, the completed bytes, the accelerator
// guards), and the configuration of a run in a folder.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "run/download_context.h"

namespace VodoZorezire {

struct DownloadContextProbe {
  static std::atomic<float>& WorkerSpeed(CDownloadContext& c, int i) { return c.m_workerSpeed[i]; }
  static std::atomic<double>& WorkerBytes(CDownloadContext& c, int i) { return c.m_workerBytes[i]; }
  static std::atomic<double>& WorkerReceived(CDownloadContext& c, int i) { return c.m_workerReceived[i]; }
  static std::atomic<float>& WorkerSampleTime(CDownloadContext& c, int i) { return c.m_workerSampleTime[i]; }
  static std::atomic<float>& WorkerProgress(CDownloadContext& c, int i) { return c.m_workerProgress[i]; }
  static std::atomic<int64_t>& RunStartTicks(CDownloadContext& c) { return c.m_runStartTicks; }
  static int64_t PerfFrequency(const CDownloadContext& c) { return c.m_perfFrequency; }
  static size_t GuardCount(const CDownloadContext& c) { return c.m_sdkGuards.size(); }
  static bool UsesStateFile(const CDownloadContext& c) { return c.m_useStateFile; }
  static double CompletedKB(const CDownloadContext& c) {
    std::lock_guard<std::mutex> hold(c.m_lock);
    return c.m_completedKB;
  }
};

inline DownloadConfig ConfigAt(const std::string& targetDir, uint32_t packageType = PACKAGE_TYPE_PER_FILE) {
  DownloadConfig config;
  config.targetDir = targetDir;
  config.packageType = packageType;
  return config;
}

// What a context that was never started holds, in a folder: transfers go
// straight to the server and no completion record is kept.
inline DownloadConfig BareConfigAt(const std::string& targetDir) {
  DownloadConfig config = ConfigAt(targetDir);
  config.routingMode = 0;
  config.useStateFile = false;
  return config;
}

}  // namespace VodoZorezire
