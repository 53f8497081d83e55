// The page's door to the program. The engine injects this script at document start into every
// frame (the documents do not include it) and fills in the window handle below.
//
// window.nativeInterface: the program's members. Each call is one message {member, args} to the
//   script-message handler "nativeInterface" and returns a Promise of the member's result; a
//   native failure rejects it with an Error carrying the message.
// window.hostWindow: what a window frame drawn by the page needs from the desktop (handler
//   "hostWindow", the same way).
(() => {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "nativeInterface")) return;

  const windowHandle = /*@windowHandle*/0;

  const memberNames = [
    "startInstall", "cancelInstall", "selectDirectory", "lanuchPlatform",
    "responseReconnect", "cancelConnect", "reStartInstall", "closeInstaller",
    "createCustomShortcut", "isInstalled", "setInstallGame", "enableCreatePlatformLnk",
    "track", "trackEx", "enableAutoRun", "openUrl",
  ];

  // Arguments travel as plain values; anything else (objects, functions) as its String() form.
  const plain = (value) => {
    const type = typeof value;
    if (value === null || type === "undefined" || type === "boolean" || type === "number" || type === "string") {
      return value;
    }
    return String(value);
  };

  const asError = (reason) => (reason instanceof Error ? reason : new Error(String(reason)));

  const send = (handlerName, member, args) =>
    new Promise((resolve) => {
      const handlers = window.webkit && window.webkit.messageHandlers;
      const handler = handlers && handlers[handlerName];
      if (!handler) throw new Error(handlerName + " is not available");
      resolve(handler.postMessage({ member, args: Array.from(args, plain) }));
    }).catch((reason) => {
      throw asError(reason);
    });

  const nativeInterface = {};
  for (const name of memberNames) {
    Object.defineProperty(nativeInterface, name, {
      value: (...args) => send("nativeInterface", name, args),
      enumerable: true,
    });
  }
  Object.defineProperty(nativeInterface, "windowHandle", { value: windowHandle, enumerable: true });
  Object.freeze(nativeInterface);

  const hostWindow = Object.freeze({
    center: () => send("hostWindow", "center", []),
    minimize: () => send("hostWindow", "minimize", []),
    close: () => send("hostWindow", "close", []),
    // `button` is the mousedown event's button (0 = main button); the desktop counts from 1.
    beginMove: (button) => send("hostWindow", "beginMove", [Number.isInteger(button) ? button + 1 : 1]),
    // A Promise of the chosen folder's absolute path, or null when the chooser was cancelled.
    selectFolder: (current) => send("hostWindow", "selectFolder", [current === undefined ? "" : current]),
  });

  Object.defineProperty(window, "nativeInterface", { value: nativeInterface, enumerable: true });
  Object.defineProperty(window, "hostWindow", { value: hostWindow, enumerable: true });
})();
