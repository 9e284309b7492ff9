// kalip: gives a new date and/or time to every file that matches a pattern.
#include "runtime.h"
#include "setter.h"

int main(int argc, char** argv) {
  kvar::PlatformStart(argc, argv);
  kvar::Terminate(kvar::kalip::Run());
}
