// custovar: the console access gate. "/c" encodes a list of logins and passwords, "/p"
// lets only a right login and password through.
#include "gate.h"
#include "runtime.h"

int main(int argc, char** argv) {
  kvar::PlatformStart(argc, argv);
  kvar::Terminate(kvar::custovar::Run());
}
