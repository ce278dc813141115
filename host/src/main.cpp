// Process entry.
#include "run.h"

int main() {
  tunora::run();
}
