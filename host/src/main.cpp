// Process entry.
#include "lib/run.h"

int main() {
  tunora::run();
}
