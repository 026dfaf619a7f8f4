// The console's text of the diagnostic's findings: one row a verdict's kind.
#include "diag/verdict_lines.h"

#include <cstdio>
#include <string_view>

namespace ombrel::diag {
namespace {

using Verdict = results::LineVerdict;

template <typename... Values>
std::string Printed(const char* format, Values... values) {
  char text[128];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

int Line(const Verdict& verdict, size_t k = 0) {
  return k < verdict.lines.size() ? verdict.lines[k] : -1;
}

std::string ChainLength(const Verdict& verdict, const char* direction) {
  return Printed("The shift register is %d %s %s than the geometry gives\n", verdict.stages,
                 verdict.stages == 1 ? "stage" : "stages", direction);
}

struct Row {
  std::string_view kind;
  std::string (*text)(const Verdict&);
};

constexpr Row kRows[] = {
    {"chain-stuck",
     [](const Verdict& v) {
       return Printed("The shift register's output is stuck at %d\n", v.level);
     }},
    {"chain-longer", [](const Verdict& v) { return ChainLength(v, "longer"); }},
    {"chain-shorter", [](const Verdict& v) { return ChainLength(v, "shorter"); }},
    {"chain-broken",
     [](const Verdict&) { return std::string("The shift register is broken or answers noise\n"); }},
    {"data-line-stuck",
     [](const Verdict& v) { return Printed("Data line %d is stuck at %d\n", Line(v), v.level); }},
    // With one word, a stuck or faulty line reads like a stuck or faulty cell.
    {"data-line-or-cell-stuck",
     [](const Verdict& v) {
       return Printed("Data line %d, or bit %d of the only word, is stuck at %d\n", Line(v),
                      Line(v), v.level);
     }},
    {"data-lines-shorted",
     [](const Verdict& v) {
       return Printed("Data lines %d and %d are shorted\n", Line(v), Line(v, 1));
     }},
    {"data-line-or-cell-faulty",
     [](const Verdict& v) {
       return Printed("Data line %d, or bit %d of the only word, fails\n", Line(v), Line(v));
     }},
    {"data-line-faulty",
     [](const Verdict& v) {
       return Printed("Data line %d fails at every address tested\n", Line(v));
     }},
    {"data-line-faulty-at-most-addresses",
     [](const Verdict& v) {
       return Printed("Data line %d fails at most addresses tested\n", Line(v));
     }},
    {"data-line-or-cells-faulty",
     [](const Verdict& v) {
       return Printed(
           "Data line %d fails at every word, not alike: too few words to tell the line from its "
           "cells\n",
           Line(v));
     }},
    {"address-lines-shorted",
     [](const Verdict& v) {
       return Printed("Address lines %d and %d are shorted\n", Line(v), Line(v, 1));
     }},
    {"address-line-stuck",
     [](const Verdict& v) { return Printed("Address line %d is stuck at 0 or 1\n", Line(v)); }},
    {"addresses-alias",
     [](const Verdict& v) {
       return Printed("Addresses %llx and %llx reach the same word\n",
                      static_cast<unsigned long long>(v.addresses.at(0)),
                      static_cast<unsigned long long>(v.addresses.at(1)));
     }},
    {"address-line-unjudged",
     [](const Verdict& v) {
       return Printed("Address line %d cannot be judged: its probed words hold no data\n", Line(v));
     }},
};

}  // namespace

std::string VerdictLine(const results::LineVerdict& verdict) {
  for (const Row& row : kRows) {
    if (row.kind == verdict.kind) return row.text(verdict);
  }
  return "";
}

std::vector<std::string> VerdictLines(const std::vector<results::LineVerdict>& verdicts) {
  std::vector<std::string> lines;
  for (const results::LineVerdict& verdict : verdicts) lines.push_back(VerdictLine(verdict));
  return lines;
}

std::string FaultyWordLine(const results::FaultyWord& word, int dataWidth) {
  std::string line = Printed("faulty word at address %llx  bits:%x ",
                             static_cast<unsigned long long>(word.address), word.bits);
  const char* separator = " ";
  for (const results::BitFault& fault : word.faults) {
    std::string text;
    if (fault.kind == "stuck") {
      text = Printed("bit %d stuck at %d", fault.bit, fault.level);
    } else if (fault.kind == "cannot-rise" || fault.kind == "cannot-fall") {
      text = Printed("bit %d cannot %s", fault.bit, fault.kind == "cannot-rise" ? "rise" : "fall");
    } else {
      text = Printed("bit %d failed first in step %d (%s) with background %.*x", fault.bit,
                     fault.step, fault.stepName.c_str(), (dataWidth + 3) / 4, fault.background);
    }
    line.append(separator).append(text);
    separator = ", ";
  }
  return line + "\n";
}

}  // namespace ombrel::diag
