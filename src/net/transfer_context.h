// What a transfer needs of the run it belongs to, and nothing more: the
// run's stop flag, its speed cap with the bucket every transfer draws from,
// the number of workers sharing the cap, the route (accelerator or direct),
// the workers' progress slots and the connections its transfers share. The download engine's context implements
// it; the transfer layer never sees the rest of a run.
#pragma once

#include <cstdint>
#include <memory>

#include "net/connection_share.h"

namespace VodoZorezire {

class CTransferContext {
 public:
  virtual ~CTransferContext() = default;

  // A pause or stop of the run: transfers under way end early, keeping what
  // arrived, and none starts.
  virtual bool IsStopRequested() const = 0;
  // The run's receive cap in bytes a second, 0 for none; read at every use,
  // so a change holds at once.
  virtual uint64_t SpeedLimit() const = 0;
  // How many workers share the cap; 0 outside a pool.
  virtual int32_t WorkerCount() const = 0;
  // Blocks until `bytes` received may pass the run's cap, or a stop request.
  virtual void PaceReceived(uint64_t bytes) = 0;
  // The route of the run's transfers: 1 the accelerator first, 0 the
  // download server only; anything else fails without a request.
  virtual int32_t RoutingMode() const = 0;
  // Worker i's transfer has brought bytesSoFar of totalBytes.
  virtual void UpdateWorkerSlot(int32_t i, double totalBytes, double bytesSoFar) = 0;
  // The connections, DNS answers and TLS sessions the run's transfers share;
  // null: each transfer connects on its own.
  virtual std::shared_ptr<ConnectionShare> Connections() const { return nullptr; }
  // A transfer of the run failed at its proxy, not at the server (a note on
  // the side, so the size probe's read-only context can take it too).
  virtual void NoteProxyFailure() const {}
};

}  // namespace VodoZorezire
