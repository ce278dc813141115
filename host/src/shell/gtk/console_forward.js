// Test builds only: copies the page's console lines to the program's standard output, one line
// each ("CONSOLE LOG|WARN|ERROR|INFO|DEBUG <text>"), so end-to-end tests can read them.
(function () {
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tunoraConsole;
  if (!handler) return;
  const show = (value) => {
    if (typeof value === 'string') return value;
    if (value instanceof Error) return String(value);
    try {
      const json = JSON.stringify(value);
      return json === undefined ? String(value) : json;
    } catch (e) {
      return String(value);
    }
  };
  for (const level of ['log', 'warn', 'error', 'info', 'debug']) {
    const original = console[level].bind(console);
    console[level] = function (...args) {
      try { handler.postMessage(level.toUpperCase() + ' ' + args.map(show).join(' ')); } catch (e) { /* closing */ }
      return original(...args);
    };
  }
})();
