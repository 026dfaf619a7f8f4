// One search for a real port on Linux: what its attempts share.
#include "port/linux/port_search.h"

#include "port/linux/direct_port.h"
#include "port/linux/ppdev_port.h"

namespace ombrel::port {

const std::vector<ParallelPortEntry>& PortSearch::ListedPorts() {
  if (!ports_) ports_ = ListParallelPorts(system_.procFolder);
  return *ports_;
}

DeviceClaim& PortSearch::Claim() {
  if (!claim_) claim_ = ClaimDeviceOfBase(*this);
  return *claim_;
}

DirectGrant& PortSearch::Grant() {
  if (!grant_) grant_ = GrantDirectAccess(*this);
  return *grant_;
}

}  // namespace ombrel::port
