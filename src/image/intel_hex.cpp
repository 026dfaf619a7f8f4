// Intel HEX image files: data records, extended linear (and segment)
// addresses, the start and end-of-file records; one byte per word.
#include "image/intel_hex.h"

#include <algorithm>
#include <numeric>

#include "image/record_lines.h"

namespace ombrel::image {
namespace {

enum RecordType : uint8_t {
  kData = 0,
  kEndOfFile = 1,
  kExtendedSegmentAddress = 2,
  kStartSegmentAddress = 3,
  kExtendedLinearAddress = 4,
  kStartLinearAddress = 5,
};

constexpr size_t kFrameBytes = 5;  // length, two address bytes, type, checksum
constexpr size_t kBytesPerRecord = 16;
constexpr uint32_t kSegmentSize = 0x10000;

// Data bytes that each type other than data must hold.
constexpr size_t kFixedLength[] = {0, 0, 2, 4, 2, 4};

uint8_t SumOf(std::span<const uint8_t> bytes) {
  return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

struct Record {
  uint8_t type = 0;
  uint16_t offset = 0;
  std::span<const uint8_t> data;
};

// One line as a record whose form, length and checksum are right.
Record CheckedRecord(std::string_view line, std::vector<uint8_t>& bytes, const ImageLimits& limits,
                     uint64_t number) {
  if (line.front() != ':') {
    RefuseLine(limits, number, "not an Intel HEX record: it does not start with ':'");
  }
  bytes = DecodeHexBytes(line.substr(1), limits, number);
  if (bytes.size() < kFrameBytes) {
    RefuseLine(limits, number,
               "the record is too short: " + std::to_string(bytes.size()) +
                   " bytes where every record has at least 5");
  }
  const size_t length = bytes[0];
  if (bytes.size() != length + kFrameBytes) {
    RefuseLine(limits, number,
               "the record holds " + std::to_string(bytes.size() - kFrameBytes) +
                   " data bytes where its length byte says " + std::to_string(length));
  }
  const std::span<const uint8_t> all(bytes);
  CheckChecksum(bytes.back(), static_cast<uint8_t>(-SumOf(all.first(bytes.size() - 1))), limits,
                number);
  const uint8_t type = bytes[3];
  if (type > kStartLinearAddress) {
    RefuseLine(limits, number,
               "record type " + HexByteText(type) + " is not an Intel HEX type (00 to 05)");
  }
  if (type != kData && length != kFixedLength[type]) {
    RefuseLine(limits, number,
               "a type " + HexByteText(type) + " record holds " +
                   std::to_string(kFixedLength[type]) + " data bytes, this one " +
                   std::to_string(length));
  }
  return Record{type, static_cast<uint16_t>(bytes[1] << 8 | bytes[2]), all.subspan(4, length)};
}

void AppendRecord(std::string& out, uint8_t type, uint16_t offset, std::span<const uint8_t> data) {
  const uint8_t frame[] = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(offset >> 8),
                           static_cast<uint8_t>(offset), type};
  out.push_back(':');
  for (const uint8_t byte : frame) AppendHexByte(out, byte);
  for (const uint8_t byte : data) AppendHexByte(out, byte);
  AppendHexByte(out, static_cast<uint8_t>(-(SumOf(frame) + SumOf(data))));
  out.push_back('\n');
}

}  // namespace

std::vector<WordRun> ReadIntelHex(TextSource& text, const ImageLimits& limits) {
  WordCollector words(limits);
  RecordLines lines(text, limits);
  std::vector<uint8_t> bytes;
  uint64_t segmentBase = 0;  // from type 02 (x 16) or 04 (x 65536) records
  bool linear = true;        // type 04 addresses run on past a segment's end
  uint64_t endLine = 0;
  std::string_view line;
  while (lines.Next(line)) {
    // A DOS end-of-file byte (0x1a) ends the text; what follows it is not read.
    const size_t dosEnd = line.find('\x1a');
    if (dosEnd != std::string_view::npos) line = line.substr(0, dosEnd);
    if (line.empty() && dosEnd != std::string_view::npos) break;
    if (line.empty()) continue;
    if (endLine != 0) {
      RefuseLine(limits, lines.number(),
                 "a record after the end-of-file record of line " + std::to_string(endLine));
    }
    const Record record = CheckedRecord(line, bytes, limits, lines.number());
    const uint32_t value =
        record.data.size() >= 2 ? static_cast<uint32_t>(record.data[0] << 8 | record.data[1]) : 0;
    switch (record.type) {
      case kData:
        for (size_t i = 0; i < record.data.size(); ++i) {
          const uint64_t offset = uint64_t{record.offset} + i;
          const uint64_t address = segmentBase + (linear ? offset : offset % kSegmentSize);
          words.Add(address, record.data[i], lines.number());
        }
        break;
      case kEndOfFile:
        endLine = lines.number();
        break;
      case kExtendedSegmentAddress:
        segmentBase = uint64_t{value} << 4;
        linear = false;
        break;
      case kExtendedLinearAddress:
        segmentBase = uint64_t{value} << 16;
        linear = true;
        break;
      default:  // start addresses: nothing to load
        break;
    }
    if (dosEnd != std::string_view::npos) break;
  }
  if (endLine == 0) RefuseFile(limits, "no end-of-file record (type 01): the file is cut short");
  return words.Runs();
}

std::string WriteIntelHex(uint32_t start, std::span<const uint8_t> words, int) {
  std::string out;
  uint32_t upper = 0;  // upper 16 bits that the last type 04 record set
  size_t done = 0;
  while (done < words.size()) {
    const uint32_t address = start + static_cast<uint32_t>(done);
    if (address >> 16 != upper) {
      upper = address >> 16;
      const uint8_t value[] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
      AppendRecord(out, kExtendedLinearAddress, 0, value);
    }
    // A record never crosses into the next 64 KiB.
    const size_t count =
        std::min({kBytesPerRecord, words.size() - done, size_t{kSegmentSize - (address & 0xffff)}});
    AppendRecord(out, kData, static_cast<uint16_t>(address), words.subspan(done, count));
    done += count;
  }
  const uint8_t entry[] = {static_cast<uint8_t>(start >> 24), static_cast<uint8_t>(start >> 16),
                           static_cast<uint8_t>(start >> 8), static_cast<uint8_t>(start)};
  AppendRecord(out, kStartLinearAddress, 0, entry);
  AppendRecord(out, kEndOfFile, 0, {});
  return out;
}

}  // namespace ombrel::image
