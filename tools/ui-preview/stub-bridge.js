// Stand-in for the program's bridge in the preview tool: the same members as the real
// window.nativeInterface and window.hostWindow, each returning a Promise of a plausible
// value and logging the call (console and window.__previewCalls) instead of reaching a program.
(function () {
  "use strict";
  if (window.nativeInterface) return;
  const calls = [];
  window.__previewCalls = calls;

  function record(object, member, args) {
    const entry = { object, member, args: Array.from(args) };
    calls.push(entry);
    console.log("CALL " + JSON.stringify(entry));
  }

  // Answers of the stand-in program; the preview's scripts may change them.
  const answers = window.__previewAnswers = {
    startInstall: true,
    selectFolder: "/home/player/Games",
    lanuchPlatform: true,
    setInstallGame: true,
    enableCreatePlatformLnk: false,
    enableAutoRun: false,
    openUrl: true,
    isInstalled: false,
    closeInstaller: true,
  };

  const nativeMembers = [
    "startInstall", "cancelInstall", "selectDirectory", "lanuchPlatform", "responseReconnect",
    "cancelConnect", "reStartInstall", "closeInstaller", "createCustomShortcut", "isInstalled",
    "setInstallGame", "enableCreatePlatformLnk", "track", "trackEx", "enableAutoRun", "openUrl",
  ];
  const nativeInterface = {};
  for (const name of nativeMembers) {
    nativeInterface[name] = function () {
      record("nativeInterface", name, arguments);
      const answer = answers[name];
      if (answer instanceof Error) return Promise.reject(answer);
      return Promise.resolve(answer);
    };
  }
  Object.defineProperty(nativeInterface, "windowHandle", { value: 1, enumerable: true });

  const hostWindow = {};
  for (const name of ["center", "minimize", "close", "beginMove", "selectFolder"]) {
    hostWindow[name] = function () {
      record("hostWindow", name, arguments);
      return Promise.resolve(name === "selectFolder" ? answers.selectFolder : undefined);
    };
  }

  Object.defineProperty(window, "nativeInterface", { value: Object.freeze(nativeInterface) });
  Object.defineProperty(window, "hostWindow", { value: Object.freeze(hostWindow) });
})();
