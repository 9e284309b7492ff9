#include "report.h"

#include "console.h"

namespace kvar::skrivo {
namespace {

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

ReportFigures ComputeFigures(const ScanCounters& c, std::int64_t fileSize) {
  ReportFigures f;
  f.fileSize = fileSize;
  f.printable = c.symbols + c.alphanumerics;
  f.nonprintable = fileSize - f.printable;
  f.letters = c.alphanumerics - c.digits;
  f.sentences = c.exclamatory + c.declarative + c.interrogative;
  // lines / 66 + 0.5 rounded half away from zero is lines div 66 + 1 for every count.
  f.pages = c.lines / PageLength + 1;
  f.averages[0] = Quotient(c.alphanumerics, c.words);
  f.averages[1] = Quotient(c.words, f.sentences);
  f.averages[2] = Quotient(c.words, c.paragraphs);
  f.averages[3] = Quotient(c.words, f.pages);
  f.averages[4] = Quotient(f.sentences, c.paragraphs);
  f.averages[5] = Quotient(f.sentences, f.pages);
  f.averages[6] = Quotient(c.paragraphs, f.pages);
  return f;
}

void PrintReport(const ScanCounters& c, std::int64_t fileSize) {
  const ReportFigures f = ComputeFigures(c, fileSize);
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
    std::int64_t rightCount;  // when the right value is a count
    int average;              // else the index of the average, from 0
  };
  const Row rows[] = {
      {"file size          :", f.fileSize, "paragraphs             :", c.paragraphs, -1},
      {" nonprintable chars:", f.nonprintable, "lines                  :", c.lines, -1},
      {" printable chars   :", f.printable, "pages (66 lines each)  :", f.pages, -1},
      {"  alphanumerics    :", c.alphanumerics, "avg word length        :", 0, 0},
      {"   letters         :", f.letters, "avg words/sentence     :", 0, 1},
      {"   digits          :", c.digits, "avg words/paragraph    :", 0, 2},
      {"  symbols          :", c.symbols, "avg words/page         :", 0, 3},
      {"words              :", c.words, "avg sentences/paragraph:", 0, 4},
      {"sentences          :", f.sentences, "avg sentences/page     :", 0, 5},
      {" exclamatory(!)    :", c.exclamatory, "avg paragraphs/page    :", 0, 6},
      {" interrogative(?)  :", c.interrogative, nullptr, 0, -1},
      {" declarative(.)    :", c.declarative, nullptr, 0, -1},
  };
  for (const Row& row : rows) {
    ConsoleWrite(row.left);
    ConsoleWriteInt(row.leftValue, 0);
    if (row.right != nullptr) {
      GoToRightColumn();
      ConsoleWrite(row.right);
      if (row.average < 0) {
        ConsoleWriteInt(row.rightCount, 0);
      } else {
        ConsoleWriteFixed(f.averages[row.average], 1, 2);
      }
    }
    ConsoleWriteLn();
  }
  ConsoleReleaseOutput();
}

}  // namespace kvar::skrivo
