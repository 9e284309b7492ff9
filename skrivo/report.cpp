/*
 * Turns the counters of a finished scan into the two-column statistics report on the console.
 * PrintReport derives totals and averages through ComputeFigures, which writes nothing itself,
 * then walks a table of rows and prints each from left to right. The scan has to be finished
 * first, because a word or sentence still open at the last byte is counted only then.
 */
#include "report.h"

#include <optional>

#include "console.h"

namespace kvar::skrivo {
namespace {

// Both operands are converted before dividing, so 7 words in 2 sentences give 3.5, not 3.
double Quotient(std::int64_t dividend, std::int64_t divisor) {
  return divisor == 0 ? 0.0 : static_cast<double>(dividend) / static_cast<double>(divisor);
}

void GoToRightColumn() {
  // A left half that reaches the right column is followed by one blank instead.
  if (ConsoleColumn() >= RightColumn) {
    ConsoleWrite(" ");
  } else {
    MoveToColumn(RightColumn);
  }
}

}  // namespace

ReportFigures ComputeFigures(const ScanCounters& c, std::int64_t fileSize,
                             std::int64_t characters) {
  ReportFigures f;
  f.fileSize = fileSize;
  f.printable = c.symbols + c.alphanumerics;
  // Found by subtraction, so `characters` must cover the same text as the counters, or this can
  // turn negative.
  f.nonprintable = characters - f.printable;
  // The scan counts a digit as an alphanumeric too, so taking the digits out leaves the letters.
  f.letters = c.alphanumerics - c.digits;
  // A run of terminators counts once, under its last one: in the byte scan "Really?!" adds one
  // exclamatory sentence and no interrogative.
  f.sentences = c.exclamatory + c.declarative + c.interrogative;
  // lines / 66 + 0.5 rounded half away from zero is lines div 66 + 1 for every count.
  f.pages = c.lines / PageLength + 1;
  f.wordLength = Quotient(c.alphanumerics, c.words);
  f.wordsPerSentence = Quotient(c.words, f.sentences);
  f.wordsPerParagraph = Quotient(c.words, c.paragraphs);
  // `pages` is at least 1 even for an empty text, so the per-page averages never meet a zero
  // divisor.
  f.wordsPerPage = Quotient(c.words, f.pages);
  f.sentencesPerParagraph = Quotient(f.sentences, c.paragraphs);
  f.sentencesPerPage = Quotient(f.sentences, f.pages);
  f.paragraphsPerPage = Quotient(c.paragraphs, f.pages);
  return f;
}

void PrintReport(const ScanCounters& c, std::int64_t fileSize, std::int64_t characters) {
  const ReportFigures f = ComputeFigures(c, fileSize, characters);
  // The report is written in microseconds: one write is enough for all of it.
  ConsoleHoldOutput();
  ConsoleWrite("done");
  ConsoleWriteLn();
  ConsoleWrite("------------------------------------------------------------");
  ConsoleWriteLn();

  struct Row {
    const char* left;
    std::int64_t leftValue;
    const char* right;
    std::int64_t rightCount;             // the right value when it is a count
    std::optional<double> rightAverage;  // the right value when it is an average
  };
  const Row rows[] = {
      {"file size          :", f.fileSize, "paragraphs             :", c.paragraphs, {}},
      {" nonprintable chars:", f.nonprintable, "lines                  :", c.lines, {}},
      {" printable chars   :", f.printable, "pages (66 lines each)  :", f.pages, {}},
      {"  alphanumerics    :", c.alphanumerics, "avg word length        :", 0, f.wordLength},
      {"   letters         :", f.letters, "avg words/sentence     :", 0, f.wordsPerSentence},
      {"   digits          :", c.digits, "avg words/paragraph    :", 0, f.wordsPerParagraph},
      {"  symbols          :", c.symbols, "avg words/page         :", 0, f.wordsPerPage},
      {"words              :", c.words, "avg sentences/paragraph:", 0, f.sentencesPerParagraph},
      {"sentences          :", f.sentences, "avg sentences/page     :", 0, f.sentencesPerPage},
      {" exclamatory(!)    :", c.exclamatory, "avg paragraphs/page    :", 0, f.paragraphsPerPage},
      {" interrogative(?)  :", c.interrogative, nullptr, 0, {}},
      {" declarative(.)    :", c.declarative, nullptr, 0, {}},
  };
  for (const Row& row : rows) {
    ConsoleWrite(row.left);
    ConsoleWriteInt(row.leftValue, 0);
    if (row.right != nullptr) {
      GoToRightColumn();
      ConsoleWrite(row.right);
      // Tests for presence, not for zero, so an average of 0 is still printed as an average.
      if (row.rightAverage.has_value()) {
        ConsoleWriteFixed(*row.rightAverage, 1, 2);
      } else {
        ConsoleWriteInt(row.rightCount, 0);
      }
    }
    ConsoleWriteLn();
  }
  ConsoleReleaseOutput();
}

}  // namespace kvar::skrivo
