// Browser tests of the built page in Debian's Chromium, with the local service API: what the page
// sends to the service and writes to the console, its fall-back when the service fails or is down,
// the bridge modules inside a host (with a stand-in for the shell's bridge) and never without one,
// accessibility by axe-core and the keyboard, and the entry script's size. The harness builds,
// serves and runs; the cases are in cases/, run in the order imported here.
//
//   cd page && node tests/browser/run.mjs [NAME-FILTER]
//
// Prints one line per test and a summary; exits non-zero when a test fails.
import { run } from './harness.mjs';
import './cases/directory.mjs';
import './cases/host.mjs';
import './cases/engagement.mjs';
import { report as contrastReport } from './cases/accessibility.mjs';
import './cases/build.mjs';

await run({ filter: process.argv[2] ?? '', reports: [contrastReport] });
