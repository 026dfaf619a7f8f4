// What the commands found, as plain data, and the sinks that keep it.
#include "common/run_results.h"

namespace ombrel::results {
namespace {

// Hands every call to each installed sink, in the order they were added.
class FanOut : public ResultSink {
 public:
  void Add(ResultSink* sink) { sinks_.push_back(sink); }
  void Clear() { sinks_.clear(); }

  void ScanChain(const ChainOutcome& outcome) override {
    for (ResultSink* sink : sinks_) sink->ScanChain(outcome);
  }
  void MemoryTest(const MemoryTestOutcome& outcome) override {
    for (ResultSink* sink : sinks_) sink->MemoryTest(outcome);
  }
  void Diagnosis(const DiagnosisStep& step) override {
    for (ResultSink* sink : sinks_) sink->Diagnosis(step);
  }
  void Mismatches(const MismatchOutcome& outcome) override {
    for (ResultSink* sink : sinks_) sink->Mismatches(outcome);
  }
  void OutputBits(unsigned bits) override {
    for (ResultSink* sink : sinks_) sink->OutputBits(bits);
  }
  void CellTestBegins(int64_t wordCount, int dataWidth, bool repeatedReads) override {
    for (ResultSink* sink : sinks_) sink->CellTestBegins(wordCount, dataWidth, repeatedReads);
  }
  void FirstLook(int64_t address, uint32_t value) override {
    for (ResultSink* sink : sinks_) sink->FirstLook(address, value);
  }
  void ReadFailed(int64_t address, uint32_t expected, uint32_t failing) override {
    for (ResultSink* sink : sinks_) sink->ReadFailed(address, expected, failing);
  }
  void CellTestEnds(const MarchReads& reads, uint32_t leftOutLines) override {
    for (ResultSink* sink : sinks_) sink->CellTestEnds(reads, leftOutLines);
  }

 private:
  std::vector<ResultSink*> sinks_;
};

// Each thread's own: a board of the library runs on the thread that called it.
FanOut& Installed() {
  thread_local FanOut fanOut;
  return fanOut;
}

}  // namespace

ResultSink& Sinks() {
  return Installed();
}

void AddSink(ResultSink* sink) {
  Installed().Add(sink);
}

void RemoveAllSinks() {
  Installed().Clear();
}

}  // namespace ombrel::results
