// The page's script bridge, injected by the host at document start into the app's own origin
// (top frame only), by both backends. The host appends the call `(TOKEN, ORIGIN)` to this
// function expression. Every message carries the per-run token; the host refuses messages
// without it. What touches the token is taken here, before any script of the page runs, so that
// a later script cannot swap it and read the token: the transport's post and JSON.stringify, and
// an envelope without a prototype (no inherited toJSON or accessor sees it).
//
// Transports: WebKit's script-message handler "tunora", whose post answers with the reply's JSON
// text; or WebView2's `chrome.webview`, whose post has no reply: each call is numbered ("N "
// before the message) and the host posts back {"id": N, "ok"/"err": ...} as a message event.
(function (token, origin) {
  'use strict';
  if (window.location.protocol + '//' + window.location.host !== origin) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tunora;
  const webview = !handler && window.chrome && window.chrome.webview;
  if (!handler && !webview) return;
  const post = handler ? handler.postMessage.bind(handler) : numberedPost(webview);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const bare = Object.create.bind(Object, null);

  function numberedPost(view) {
    const send = view.postMessage.bind(view);
    const pending = new Map();
    let last = 0;
    view.addEventListener('message', function (event) {
      const answer = event.data;
      if (!answer || typeof answer !== 'object' || !pending.has(answer.id)) return;
      const settle = pending.get(answer.id);
      pending.delete(answer.id);
      settle(answer);
    });
    return function (message) {
      const id = ++last;
      return new Promise(function (resolve) {
        pending.set(id, resolve);
        send(id + ' ' + message);
      });
    };
  }

  function invoke(name, args) {
    let message;
    try {
      const envelope = bare();
      envelope.token = token;
      envelope.name = String(name);
      envelope.args = args === undefined ? {} : args;
      message = stringify(envelope);
    } catch (e) {
      return Promise.reject(String(e));
    }
    return post(message).then(function (reply) {
      const answer = typeof reply === 'string' ? parse(reply) : reply;
      if (Object.prototype.hasOwnProperty.call(answer, 'err')) throw answer.err;
      return answer.ok;
    }, function (error) {
      throw typeof error === 'string' ? error : String(error && error.message || error);
    });
  }

  // Events the host sends the page: `listen` registers a handler of one event name and returns
  // the function that removes it; the host calls `deliver` with the JSON text of
  // {event, payload}. A handler that throws does not keep the others from their turn.
  const listeners = new Map();
  function listen(event, handler) {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    const entry = function (payload) { handler(payload); };
    listeners.get(name).add(entry);
    return function () { listeners.get(name).delete(entry); };
  }
  function deliver(text) {
    let message;
    try { message = JSON.parse(text); } catch (e) { return; }
    const handlers = message && listeners.get(String(message.event));
    if (!handlers) return;
    for (const entry of Array.from(handlers)) {
      try { entry(message.payload); } catch (e) { setTimeout(function () { throw e; }); }
    }
  }

  Object.defineProperty(window, '__TUNORA_IPC__', {
    value: Object.freeze({ invoke: invoke, listen: listen, deliver: deliver }),
    enumerable: false, configurable: false, writable: false,
  });

  // Drag region: a primary-button press on an element that itself carries the attribute (not on
  // one of its children) moves the window once the pointer moves; a double press toggles maximise.
  // The move starts on the first movement, so that the second press of a double press still
  // reaches the page instead of the window manager's move.
  let pressed = false;
  document.addEventListener('mousedown', function (event) {
    const target = event.target;
    pressed = false;
    if (event.button !== 0 || !(target instanceof Element) || !target.hasAttribute('data-tunora-drag-region')) return;
    event.preventDefault();
    if (event.detail === 2) invoke('window.toggleMaximize', {}).catch(function () {});
    else if (event.detail === 1) pressed = true;
  }, true);
  document.addEventListener('mousemove', function (event) {
    if (!pressed) return;
    pressed = false;
    if ((event.buttons & 1) === 1) invoke('window.startDragging', {}).catch(function () {});
  }, true);
  document.addEventListener('mouseup', function () { pressed = false; }, true);
})
