// Process start-up: assembles the shell application and hands the main thread to its loop.
#pragma once

namespace tunora {

// Never returns. Ends the process with 0 on an ordinary exit, 101 when the generated context
// cannot be created, and with a message on standard error on any other start-up failure.
[[noreturn]] void run();

}  // namespace tunora
