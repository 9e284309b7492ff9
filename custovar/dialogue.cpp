#include "dialogue.h"

#include <cstdio>

#include "console.h"
#include "runtime.h"

namespace kvar::custovar {
namespace {

// The typed login or password, as line input gives it.
char TypedAnswer[LineInputMax + 1];

// Counts one failed attempt of a question; after the last one the gate shuts down.
void Failed(int& attempt) {
  ++attempt;
  if (attempt <= MaxAttempts) {
    ConsoleWrite("incorrect--please try again");
    ConsoleWriteLn();
    return;
  }
  char text[48];
  std::snprintf(text, sizeof text, "Maximum %d attempts failed - ", MaxAttempts);
  ConsoleWrite(text);
  RaiseBreak();
  Halt();  // the break handler never returns; should another be installed, stay shut all the same
}

}  // namespace

void LoginDialogue(const LoginTable& table) {
  int matched = -1;
  for (int attempt = 1; matched < 0;) {
    ConsoleWrite("Login: ");
    const std::size_t length = ConsoleReadLn(true, TypedAnswer, sizeof TypedAnswer);
    matched = FindLogin(table, TypedAnswer, length);
    WipeAnswer();
    if (matched < 0) Failed(attempt);
  }
  // Only the matched entry's password counts, and a failed password never asks for the
  // login again.
  const ShortString& password = table.entries[matched].password;
  for (int attempt = 1;;) {
    ConsoleWrite("Password: ");
    const std::size_t length = ConsoleReadLn(false, TypedAnswer, sizeof TypedAnswer);
    const bool right = SameText(password, TypedAnswer, length);
    WipeAnswer();
    if (right) return;
    Failed(attempt);
  }
}

void WipeAnswer() {
  WipeMemory(TypedAnswer, sizeof TypedAnswer);
}

}  // namespace kvar::custovar
