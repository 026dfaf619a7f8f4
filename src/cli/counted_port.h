// A port backend that counts the accesses made through it for the report.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "port/port_backend.h"

namespace ombrel::cli {

// Forwards everything to the backend it wraps; each register access, and
// each step of a batch, adds one to `count`.
class CountedPort : public port::PortBackend {
 public:
  CountedPort(std::unique_ptr<port::PortBackend> inner, std::shared_ptr<uint64_t> count)
      : inner_(std::move(inner)), count_(std::move(count)) {}

  uint8_t ReadData() override {
    ++*count_;
    return inner_->ReadData();
  }
  void WriteData(uint8_t value) override {
    ++*count_;
    inner_->WriteData(value);
  }
  uint8_t ReadStatus() override {
    ++*count_;
    return inner_->ReadStatus();
  }
  uint32_t Base() const override { return inner_->Base(); }
  std::string Describe() const override { return inner_->Describe(); }
  void MarkOperation(const char* name) override { inner_->MarkOperation(name); }
  bool MarksOperations() const override { return inner_->MarksOperations(); }
  bool Batches() const override { return inner_->Batches(); }
  size_t BatchCapacity() const override { return inner_->BatchCapacity(); }
  void RunBatch(std::span<const port::WireOp> ops, std::vector<uint8_t>& samples) override {
    *count_ += ops.size();
    inner_->RunBatch(ops, samples);
  }

 private:
  std::unique_ptr<port::PortBackend> inner_;
  std::shared_ptr<uint64_t> count_;
};

}  // namespace ombrel::cli
