// The statistics report of skrivo.
#pragma once

#include <cstdint>

#include "scan.h"

namespace kvar::skrivo {

inline constexpr std::int64_t PageLength = 66;
inline constexpr int RightColumn = 32;

struct ReportFigures {
  std::int64_t fileSize = 0;
  std::int64_t printable = 0;
  std::int64_t nonprintable = 0;
  std::int64_t letters = 0;
  std::int64_t sentences = 0;
  std::int64_t pages = 0;
  // The averages, 0 where there is nothing to divide by.
  double wordLength = 0;
  double wordsPerSentence = 0;
  double wordsPerParagraph = 0;
  double wordsPerPage = 0;
  double sentencesPerParagraph = 0;
  double sentencesPerPage = 0;
  double paragraphsPerPage = 0;
};

// `characters` is what the printable ones are taken from: the bytes, but for a text read
// as UTF-8, where a character may take several bytes.
ReportFigures ComputeFigures(const ScanCounters& counters, std::int64_t fileSize,
                             std::int64_t characters);
inline ReportFigures ComputeFigures(const ScanCounters& counters, std::int64_t fileSize) {
  return ComputeFigures(counters, fileSize, fileSize);
}

// "done" on the progress line, the rule and the twelve rows.
void PrintReport(const ScanCounters& counters, std::int64_t fileSize, std::int64_t characters);

}  // namespace kvar::skrivo
