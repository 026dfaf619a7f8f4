// Motorola S-record image files: S0 header, S1/S2/S3 data, S5/S6 count and
// S9/S8/S7 termination records; one byte per word.
#include "image/s_records.h"

#include <algorithm>
#include <numeric>

#include "image/record_lines.h"

namespace ombrel::image {
namespace {

// Address bytes of each record type S0 to S9; S4 has no meaning.
constexpr size_t kAddressBytes[] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
constexpr size_t kBytesPerRecord = 16;
constexpr uint64_t kMostS5Records = 0xffff;
constexpr uint64_t kMostS6Records = 0xffffff;
constexpr std::string_view kHeader = "ombrel";

uint8_t SumOf(std::span<const uint8_t> bytes) {
  return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

bool IsData(int type) {
  return type >= 1 && type <= 3;
}

bool IsTermination(int type) {
  return type >= 7;
}

struct Record {
  int type = 0;
  uint32_t address = 0;
  std::span<const uint8_t> data;
};

Record CheckedRecord(std::string_view line, std::vector<uint8_t>& bytes, const ImageLimits& limits,
                     uint64_t number) {
  if (line.front() != 'S') {
    RefuseLine(limits, number, "not an S-record: it does not start with 'S'");
  }
  if (line.size() < 2) RefuseLine(limits, number, "the record has no type (S0 to S3, S5 to S9)");
  if (line[1] < '0' || line[1] > '9' || line[1] == '4') {
    const std::string shown = ShownCharacter(line[1]);
    const std::string type = shown[0] == '\'' ? "S" + shown.substr(1, 1) : "S and " + shown;
    RefuseLine(limits, number, "record type " + type + " is not one of S0 to S3, S5 to S9");
  }
  const int type = line[1] - '0';
  bytes = DecodeHexBytes(line.substr(2), limits, number);
  if (bytes.empty()) RefuseLine(limits, number, "the record has no count byte");
  const size_t count = bytes[0];
  if (bytes.size() != count + 1) {
    RefuseLine(limits, number,
               "the record holds " + std::to_string(bytes.size() - 1) +
                   " bytes after its count byte where the count byte says " +
                   std::to_string(count));
  }
  const size_t addressBytes = kAddressBytes[type];
  if (count < addressBytes + 1) {
    RefuseLine(limits, number,
               "an S" + std::to_string(type) + " record holds at least " +
                   std::to_string(addressBytes + 1) + " bytes after its count byte, this one " +
                   std::to_string(count));
  }
  const std::span<const uint8_t> all(bytes);
  CheckChecksum(bytes.back(), static_cast<uint8_t>(~SumOf(all.first(bytes.size() - 1))), limits,
                number);
  uint32_t address = 0;
  for (size_t i = 1; i <= addressBytes; ++i) address = address << 8 | bytes[i];
  return Record{type, address, all.subspan(1 + addressBytes, count - addressBytes - 1)};
}

void AppendRecord(std::string& out, int type, uint32_t address, std::span<const uint8_t> data) {
  const size_t addressBytes = kAddressBytes[type];
  std::vector<uint8_t> bytes{static_cast<uint8_t>(addressBytes + data.size() + 1)};
  for (size_t i = addressBytes; i-- > 0;) bytes.push_back(static_cast<uint8_t>(address >> (8 * i)));
  bytes.insert(bytes.end(), data.begin(), data.end());
  out.push_back('S');
  out.push_back(static_cast<char>('0' + type));
  for (const uint8_t byte : bytes) AppendHexByte(out, byte);
  AppendHexByte(out, static_cast<uint8_t>(~SumOf(bytes)));
  out.push_back('\n');
}

// S1, S2 or S3: the shortest address field that holds `highest`.
int DataTypeFor(uint64_t highest) {
  if (highest <= 0xffff) return 1;
  if (highest <= 0xffffff) return 2;
  return 3;
}

}  // namespace

std::vector<WordRun> ReadSRecords(TextSource& text, const ImageLimits& limits) {
  WordCollector words(limits);
  RecordLines lines(text, limits);
  std::vector<uint8_t> bytes;
  uint64_t dataRecords = 0;
  uint64_t endLine = 0;
  std::string_view line;
  while (lines.Next(line)) {
    if (line.empty()) continue;
    if (endLine != 0) {
      RefuseLine(limits, lines.number(),
                 "a record after the termination record of line " + std::to_string(endLine));
    }
    const Record record = CheckedRecord(line, bytes, limits, lines.number());
    if (IsData(record.type)) {
      words.Add(record.address, record.data, lines.number());
      ++dataRecords;
    } else if (record.type == 5 || record.type == 6) {
      if (record.address != dataRecords) {
        RefuseLine(limits, lines.number(),
                   "the count record says " + std::to_string(record.address) +
                       " data records where " + std::to_string(dataRecords) + " come before it");
      }
    } else if (IsTermination(record.type)) {
      endLine = lines.number();
    }
  }
  // No termination record is needed: tools leave it out when they have no
  // start address to give. A line cut short still fails its count byte or
  // checksum, and a count record, where there is one, counts the records.
  return words.Runs();
}

std::string WriteSRecords(uint32_t start, std::span<const uint8_t> words, int) {
  std::string out;
  const auto* header = reinterpret_cast<const uint8_t*>(kHeader.data());
  AppendRecord(out, 0, 0, std::span(header, kHeader.size()));
  const uint64_t highest = words.empty() ? start : uint64_t{start} + words.size() - 1;
  const int type = DataTypeFor(highest);
  uint64_t records = 0;
  for (size_t done = 0; done < words.size(); done += kBytesPerRecord, ++records) {
    const size_t count = std::min(kBytesPerRecord, words.size() - done);
    AppendRecord(out, type, start + static_cast<uint32_t>(done), words.subspan(done, count));
  }
  // A count that 24 bits cannot hold is left out, as the format allows.
  if (records <= kMostS5Records) {
    AppendRecord(out, 5, static_cast<uint32_t>(records), {});
  } else if (records <= kMostS6Records) {
    AppendRecord(out, 6, static_cast<uint32_t>(records), {});
  }
  AppendRecord(out, 10 - type, start, {});
  return out;
}

}  // namespace ombrel::image
