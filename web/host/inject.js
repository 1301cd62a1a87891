// Injected by the host into every page before the page's own scripts: the bridge to the host
// (each call carries the per-launch key), the system notification interface and the two link
// listeners that hand external links to the system instead of navigating the window away.
(function () {
  'use strict';
  var launchKey = null;
  var host = null;
  var waiting = [];
  function flush() {
    if (host === null || launchKey === null) return;
    while (waiting.length) waiting.shift()();
  }
  // The host's head script hands the key over once; it is kept in this closure only.
  Object.defineProperty(window, '__hvSetLaunchKey', {
    configurable: true,
    value: function (key) {
      if (launchKey === null) launchKey = String(key);
      delete window.__hvSetLaunchKey;
      flush();
    }
  });

  // A small web-channel client: initialise, listen to the host's "replied" signal, then invoke
  // its "call" method. Calls are numbered; the host answers each one later through the signal,
  // so many may be in flight. Numbers start at a random point, so an answer meant for an
  // earlier document of this page can never match a call of this one.
  var nextId = 1;
  var replies = {};
  var answers = {};
  var nextCall = 1 + Math.floor(Math.random() * 0x3fffffff);
  function answer(callId, data) {
    var done = answers[callId];
    if (!done) return;
    delete answers[callId];
    done(data);
  }
  function connect() {
    var transport = window.qt && window.qt.webChannelTransport;
    if (!transport) return false;
    var repliedSignal = -1;
    var eventSignal = -1;
    transport.onmessage = function (message) {
      var data = JSON.parse(message.data);
      if (data.type === 1 && data.object === 'hvHost' && data.signal === repliedSignal && data.args) {
        answer(data.args[0], data.args[1]);
        return;
      }
      if (data.type === 1 && data.object === 'hvHost' && data.signal === eventSignal && data.args) {
        window.dispatchEvent(new CustomEvent('hvhost:' + data.args[0], { detail: data.args[1] }));
        return;
      }
      if (data.type !== 10 || !replies[data.id]) return;
      var done = replies[data.id];
      delete replies[data.id];
      done(data.data);
    };
    var initId = nextId++;
    replies[initId] = function (objects) {
      var hvHost = objects && objects.hvHost;
      var method = null;
      (hvHost ? hvHost.methods : []).forEach(function (m) { if (m[0] === 'call') method = m[1]; });
      (hvHost ? hvHost.signals : []).forEach(function (s) {
        if (s[0] === 'replied') repliedSignal = s[1];
        if (s[0] === 'hostEvent') eventSignal = s[1];
      });
      transport.send(JSON.stringify({ type: 7, object: 'hvHost', signal: repliedSignal }));
      transport.send(JSON.stringify({ type: 7, object: 'hvHost', signal: eventSignal }));
      transport.send(JSON.stringify({ type: 4 }));
      host = function (key, name, args, done) {
        var callId = nextCall++;
        if (nextCall > 0x7ffffff0) nextCall = 1;
        answers[callId] = done;
        var id = nextId++;
        // The immediate answer only matters when the host refused the call outright.
        replies[id] = function (taken) {
          if (!taken || taken.ok !== true) answer(callId, taken || { ok: false, error: 'No answer' });
        };
        transport.send(JSON.stringify({ type: 6, object: 'hvHost', method: method, args: [key, callId, name, args], id: id }));
      };
      flush();
    };
    transport.send(JSON.stringify({ type: 3, id: initId }));
    return true;
  }
  if (!connect()) document.addEventListener('DOMContentLoaded', connect);

  // Resolves with the host's answer: {ok: true, result} or {ok: false, error}.
  function call(name, args) {
    return new Promise(function (resolve) {
      waiting.push(function () { host(launchKey, name, args || {}, resolve); });
      flush();
    });
  }
  Object.defineProperty(window, 'hvHost', { value: Object.freeze({ call: call }) });

  // System notifications in place of the page's own.
  var permission = 'default';
  function toPagePermission(p) {
    if (p === 'granted' || p === 'denied') return p;
    return 'default';
  }
  function HvNotification(title, options) {
    options = options || {};
    this.title = String(title);
    this.body = options.body || '';
    this.icon = options.icon || '';
    call('notify', { title: this.title, body: this.body, icon: this.icon, badge: options.badge || '', silent: !!options.silent });
  }
  HvNotification.prototype.close = function () {};
  HvNotification.prototype.addEventListener = function () {};
  HvNotification.prototype.removeEventListener = function () {};
  Object.defineProperty(HvNotification, 'permission', { get: function () { return permission; } });
  HvNotification.requestPermission = function (callback) {
    return call('requestNotificationPermission').then(function (answer) {
      permission = toPagePermission(answer && answer.result);
      if (typeof callback === 'function') callback(permission);
      return permission;
    });
  };
  call('notificationPermission').then(function (answer) { permission = toPagePermission(answer && answer.result); });
  Object.defineProperty(window, 'Notification', { value: HvNotification, writable: false, configurable: false });

  function anchorOf(event) {
    var node = event.target;
    return node && node.closest ? node.closest('a') : null;
  }
  function openExternally(event, href) {
    event.preventDefault();
    call('openExternal', { url: href });
  }
  document.addEventListener('DOMContentLoaded', function () {
    document.body.addEventListener('click', function (event) {
      var a = anchorOf(event);
      if (a && a.target === '_blank' && /^(https?:\/\/|mailto:|tel:)/i.test(a.href)) openExternally(event, a.href);
    });
  });
  window.addEventListener('click', function (event) {
    if (event.button !== 0 || event.metaKey || event.altKey) return;
    var a = anchorOf(event);
    if (!a || !a.href) return;
    if (!(a.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    var protocol;
    try { protocol = new URL(a.href).protocol; } catch (e) { return; }
    if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(protocol) < 0 || event.defaultPrevented) return;
    openExternally(event, a.href);
  });
})();
