// The report's figures and its layout in a file.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "console.h"
#include "report.h"

namespace kvar::skrivo {
namespace {

TEST(ReportFigures, PagesStartAfterEveryFullPage) {
  for (auto [lines, pages] : {std::pair{0, 1}, {65, 1}, {66, 2}, {131, 2}, {132, 3}}) {
    ScanCounters c;
    c.lines = lines;
    EXPECT_EQ(ComputeFigures(c, 0).pages, pages) << lines << " lines";
  }
}

TEST(ReportFigures, AveragesWithZeroDivisors) {
  ScanCounters c;
  c.alphanumerics = 33;
  c.words = 8;
  c.paragraphs = 2;
  const ReportFigures f = ComputeFigures(c, 40);
  EXPECT_DOUBLE_EQ(f.wordLength, 4.125);
  EXPECT_EQ(f.wordsPerSentence, 0.0);  // no sentences
  EXPECT_DOUBLE_EQ(f.wordsPerParagraph, 4.0);
  EXPECT_EQ(f.sentencesPerParagraph, 0.0);
  EXPECT_EQ(f.nonprintable, 7);
}

TEST(ReportFigures, NonprintableAreTheCharactersNotPrintable) {
  // Text read as UTF-8: 'Ж' takes two bytes, so bytes and characters part.
  ScanCounters c;
  c.alphanumerics = 5;
  c.symbols = 2;
  struct Case {
    std::int64_t size, characters, nonprintable;
  };
  for (const Case& k : {Case{20, 20, 13}, Case{20, 9, 2}, Case{20, 7, 0}}) {
    const ReportFigures f = ComputeFigures(c, k.size, k.characters);
    EXPECT_EQ(f.fileSize, k.size);
    EXPECT_EQ(f.printable, 7);
    EXPECT_EQ(f.nonprintable, k.nonprintable) << k.characters << " characters";
  }
  EXPECT_EQ(ComputeFigures(c, 20).nonprintable, 13);  // bytes, by default
}

// Runs PrintReport with standard output sent to a file, and gives back what it wrote.
std::string PrintedReport(const ScanCounters& c, std::int64_t size) {
  FILE* capture = tmpfile();
  const int saved = dup(STDOUT_FILENO);
  dup2(fileno(capture), STDOUT_FILENO);
  PrintReport(c, size, size);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string text;
  rewind(capture);
  for (int ch; (ch = fgetc(capture)) != EOF;) text += static_cast<char>(ch);
  fclose(capture);
  return text;
}

TEST(ReportLayout, LongLeftValueGetsOneBlank) {
  ScanCounters c;
  c.words = 8;
  c.alphanumerics = 33;
  const std::string text = PrintedReport(c, 9000000000000);
  const std::string end = LineEnd;  // the system's, as in any file
  EXPECT_NE(text.find(end + "file size          :9000000000000 paragraphs             :0" + end),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(end + "  alphanumerics    :33         avg word length        :4.13" + end),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace kvar::skrivo
