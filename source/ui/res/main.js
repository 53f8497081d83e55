// The installer window's pages (markup: main.htm) and the functions the program calls on them.
//
// The program calls the global functions below by name with real arguments; every text it
// passes (a folder, a map name, an address, a size) is shown with textContent or as an input's
// value, never parsed as HTML. The pages reach the program through window.nativeInterface and
// window.hostWindow, whose members all return Promises.
(function () {
  "use strict";

  const FOLDER_NAME = "arenaplay";          // appended to a folder picked with the change button
  const PLATFORM_NAME = "Harborlands";      // the desktop shortcut's name given at launch
  const MAP_GAME_TYPES = ["80000000", "80004000", "80005000", "80006000"];
  const KB = 1024;
  const MB = 1024 * 1024;
  const GB = 1024 * 1024 * 1024;

  // ---- formatting -------------------------------------------------------------------------

  function formatSize(bytes) {
    const value = Number(bytes);
    if (value < KB) return value + "B";
    if (value < MB) return (value / KB).toFixed(1) + "KB";
    if (value < GB) return (value / MB).toFixed(1) + "MB";
    return (value / GB).toFixed(1) + "GB";
  }

  function formatSpeed(bytesPerSecond) {
    const value = Number(bytesPerSecond);
    if (value > MB) return (value / MB).toFixed(2) + "MB/s";
    if (value > KB) return (value / KB).toFixed(2) + "KB/s";
    return "";
  }

  function isHttpUrl(text) {
    try {
      const protocol = new URL(String(text)).protocol;
      return protocol === "http:" || protocol === "https:";
    } catch (error) {
      return false;  // not an absolute address at all
    }
  }

  // ---- the program ------------------------------------------------------------------------

  // Calls a member of the program and returns its Promise; a missing bridge or member is a
  // rejection like any other native failure.
  function call(target, member, ...args) {
    try {
      return Promise.resolve(target[member](...args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function logFailure(member) {
    return (error) => {
      console.error(member + " failed:", error && error.message ? error.message : error);
      return undefined;
    };
  }

  // A call whose result the page does not use: failures are logged, never thrown.
  function fire(target, member, ...args) {
    return call(target, member, ...args).catch(logFailure(member));
  }

  function native(member, ...args) {
    return call(window.nativeInterface, member, ...args);
  }

  function fireNative(member, ...args) {
    return fire(window.nativeInterface, member, ...args);
  }

  function closeWindow() {
    return fire(window.hostWindow, "close");
  }

  // ---- documents and readiness ------------------------------------------------------------

  let isReady = false;
  const el = {};
  const state = { spaceEnough: true, installStarting: false, leaveQuestion: null };

  async function include(url, containerId) {
    const response = await fetch(url);
    if (!response.ok) throw new Error(url + ": " + response.status);
    // Our own packed markup; nothing from outside the program is parsed here.
    const parsed = new DOMParser().parseFromString(await response.text(), "text/html");
    const container = document.getElementById(containerId);
    for (const node of Array.from(parsed.body.childNodes)) {
      container.appendChild(document.importNode(node, true));
    }
  }

  const ready = Promise.all([
    include("main.htm", "pages"),
    include("dialog.htm", "dialog-layer"),
    include("connect.htm", "connect-layer"),
  ]).then(() => {
    wirePages();
    isReady = true;
    document.documentElement.dataset.ready = "";
    setTimeout(() => fireNative("selectDirectory", el.path.value), 1000);
  });
  ready.catch((error) => console.error("the window's documents did not load:", error.message));

  // Runs work now when the pages are in place, or once they are (in call order).
  function whenReady(work) {
    if (isReady) {
      work();
      return;
    }
    ready.then(work).catch((error) => console.error(error));
  }

  // Runs an asynchronous piece of work without handing its Promise back to the caller (the
  // program does not wait for a dialog to be answered).
  function detached(work) {
    whenReady(() => {
      Promise.resolve().then(work).catch((error) => console.error(error));
    });
  }

  // ---- pages --------------------------------------------------------------------------------

  function currentPage() {
    return el.window.dataset.page;
  }

  function showPage(name) {
    for (const page of ["start", "custom", "progress", "finish"]) {
      el["page-" + page].hidden = page !== name;
    }
    el.window.dataset.page = name;
  }

  function setPathField(path) {
    const text = path == null ? "" : String(path);
    el.path.value = text;
    el["finish-path"].textContent = text;
  }

  // The install buttons follow the agreement check box and the space check; the custom-install
  // link follows the agreement alone, so a user short of space can still pick another folder.
  function updateButtons() {
    const agreed = el.agree.checked;
    const canInstall = agreed && state.spaceEnough && !state.installStarting;
    el["install-now"].disabled = !canInstall;
    el["install-now-custom"].disabled = !canInstall;
    el["custom-link"].disabled = !agreed;
  }

  function setFreeSpace(text, enough) {
    el["free-space"].textContent = text;
    el["free-space"].classList.toggle("error", !enough);
    state.spaceEnough = enough;
    updateButtons();
  }

  function showMapBackground(url, name, isQ9Map, isIndependent, mapId) {
    const listedType = MAP_GAME_TYPES.includes(String(mapId));
    if (!(isIndependent || isQ9Map || listedType || (name && url))) return;
    if (isHttpUrl(url)) {
      el["bg-map"].style.backgroundImage = "url(" + JSON.stringify(String(url)) + ")";
      el.window.classList.add("has-map-background");
    }
    if (name) {
      el["map-name"].textContent = String(name);
      el["map-line"].hidden = false;
    }
    el.window.classList.toggle("independent", Boolean(isIndependent));
  }

  function setProgress(title, percent, speedText) {
    if (currentPage() !== "finish") showPage("progress");
    el["progress-title"].textContent = title;
    el["progress-bar"].value = percent;
    el["progress-label"].textContent = percent + "%";
    el.speed.textContent = speedText;
  }

  // The check-file error's text with a link to the address (built node by node; the address is
  // a link target only when it is http or https).
  function checkFileErrorText(address) {
    const box = document.createElement("div");
    const first = document.createElement("p");
    first.textContent = "安装包下载失败，请手动下载安装包后再进行安装。";
    const second = document.createElement("p");
    second.append("下载地址：");
    const link = document.createElement("a");
    link.className = "dialog-link";
    link.textContent = address;
    if (isHttpUrl(address)) {
      link.href = address;
      link.addEventListener("click", (event) => {
        event.preventDefault();
        fireNative("openUrl", address);   // the system's browser opens it
      });
    }
    second.append(link);
    box.append(first, second);
    return box;
  }

  // ---- user actions -----------------------------------------------------------------------

  async function installNow() {
    if (state.installStarting) return;
    state.installStarting = true;
    updateButtons();
    let started = false;
    try {
      started = await native("startInstall", el.path.value);
    } catch (error) {
      state.installStarting = false;
      updateButtons();
      await window.showDialog({
        title: "错误",
        message: error && error.message ? error.message : String(error),
        buttons: ["确定"],
      });
      return;
    }
    if (started === true) {
      el["finish-path"].textContent = el.path.value;   // where the finish page says it went
      showPage("progress");
    }
    fireNative("track", "install_now");
    state.installStarting = false;
    updateButtons();
  }

  async function changeFolder() {
    fireNative("track", "install_changestorage");
    let picked;
    try {
      picked = await call(window.hostWindow, "selectFolder", el.path.value);
    } catch (error) {
      logFailure("selectFolder")(error);
      return;
    }
    if (typeof picked !== "string" || picked === "") return;   // cancelled
    const folder = picked.replace(/\/+$/, "");
    const path = folder + "/" + FOLDER_NAME;
    el.path.value = path;
    fireNative("selectDirectory", path);
  }

  async function closeButton() {
    if (currentPage() === "finish") {
      fireNative("cancelConnect");
      return;
    }
    const question = window.showDialog({
      title: "退出安装",
      message: "安装尚未完成，确定要退出吗？",
      buttons: ["继续安装", "退出"],
    });
    // An installation that finishes while the question is open answers it: there is nothing
    // left to leave.
    state.leaveQuestion = question;
    const leave = await question;
    if (state.leaveQuestion === question) state.leaveQuestion = null;
    if (!leave) return;
    await fireNative("cancelInstall");
    closeWindow();
  }

  // The window goes away at once; the launch is asked for before the window is closed, because
  // closing it ends the program.
  async function tryNow() {
    el.window.classList.add("closing");
    fireNative("track", "install_trynow");
    await fireNative("lanuchPlatform", el.autorun.checked, el.shortcut.checked, PLATFORM_NAME);
    closeWindow();
  }

  function showAgreement() {
    const text = el["agreement-text"].content.cloneNode(true);
    const box = document.createElement("div");
    box.append(text);
    window.showDialog({ title: "用户协议", html: box, buttons: ["我知道了"] });
  }

  function wirePages() {
    for (const id of ["window", "bg-map", "titlebar", "close", "minimize",
      "page-start", "page-custom", "page-progress", "page-finish",
      "agree", "agreement-link", "install-now", "custom-link", "map-line", "map-name",
      "path", "change", "need-space", "free-space", "autorun", "shortcut",
      "install-now-custom", "back", "progress-title", "progress-bar", "progress-label",
      "speed", "finish-path", "try-now", "agreement-text"]) {
      el[id] = document.getElementById(id);
      if (!el[id]) throw new Error("the window is missing #" + id);
    }

    // beginMove takes the mousedown event's button (0 = main); the bridge turns it into the
    // desktop's count, which starts at 1.
    el.titlebar.addEventListener("mousedown", (event) => {
      if (event.button !== 0 || event.target.closest("button")) return;
      fire(window.hostWindow, "beginMove", event.button);
    });
    el.minimize.addEventListener("click", () => fire(window.hostWindow, "minimize"));
    el.close.addEventListener("click", () => closeButton());

    el.agree.addEventListener("change", () => {
      fireNative("trackEx", "install_agreetouserterms", "checked", !el.agree.checked);
      updateButtons();
    });
    el["agreement-link"].addEventListener("click", showAgreement);
    el["custom-link"].addEventListener("click", () => {
      fireNative("track", "install_agreetouserterms");
      showPage("custom");
    });
    el["install-now"].addEventListener("click", installNow);
    el["install-now-custom"].addEventListener("click", installNow);
    el.back.addEventListener("click", () => showPage("start"));

    el.path.addEventListener("change", () => fireNative("selectDirectory", el.path.value));
    el.change.addEventListener("click", changeFolder);
    el.shortcut.addEventListener("change", () => {
      fireNative("enableCreatePlatformLnk", el.shortcut.checked);
      fireNative("trackEx", "install_shortcut", "checked", !el.shortcut.checked);
    });
    el.autorun.addEventListener("change", () => {
      fireNative("enableAutoRun", el.autorun.checked);
      fireNative("trackEx", "install_launchonstartup", "checked", !el.autorun.checked);
    });
    // The game download choice: the pages carry no such check box, a page that adds one
    // (#install-game) gets its behaviour.
    const installGame = document.getElementById("install-game");
    if (installGame) {
      installGame.addEventListener("change", () => {
        fireNative("setInstallGame", installGame.checked);
        fireNative("selectDirectory", el.path.value);
        fireNative("trackEx", "install_downloadQ9", "checked", !installGame.checked);
      });
    }

    el["try-now"].addEventListener("click", tryNow);
    updateButtons();
  }

  // ---- functions the program calls ----------------------------------------------------------

  window.updateDownloadProgress = function (percent, speed, isGame) {
    whenReady(() => {
      if (percent === -1) {
        el.speed.textContent = "0KB/s";
        return;
      }
      if (!(percent >= 0 && percent <= 100)) return;
      setProgress(isGame ? "游戏客户端下载中..." : "平台客户端下载中...", percent, formatSpeed(speed));
    });
  };

  window.updateInstallProgress = function (percent, isGame) {
    whenReady(() => {
      if (!(percent >= 0 && percent <= 100)) return;
      setProgress(isGame ? "游戏客户端安装中..." : "平台客户端安装中...", percent, "");
    });
  };

  window.showConfirmReconnect = function () {
    detached(async () => {
      el.speed.textContent = "0KB/s";
      const retry = await window.showDialog({
        title: "网络丢失",
        message: "网络连接中断请重试下载安装",
        buttons: ["退出", "重试安装"],
      });
      if (retry) el["progress-title"].textContent = "重试中...";
      await fireNative("responseReconnect", retry);
      if (!retry) {
        await fireNative("cancelInstall");
        closeWindow();
      }
    });
  };

  // The reconnect indicator leaves the window as it is.
  window.showReconnectting = function () {};
  window.closeReconnectDlg = function () {};

  window.setPackageSpace = function (size) {
    whenReady(() => {
      el["need-space"].textContent = formatSize(size);
    });
  };

  window.setDiskSpace = function (freeSize, spaceEnough) {
    whenReady(() => {
      const text = formatSize(freeSize);
      if (spaceEnough) setFreeSpace(text, true);
      else setFreeSpace(text + " 磁盘空间不足", false);
    });
  };

  window.onInstallFinish = function () {
    whenReady(() => {
      if (state.leaveQuestion) state.leaveQuestion.withdraw();
      showPage("finish");
    });
  };

  window.onCheckFileErr = function (url) {
    detached(async () => {
      const address = url == null ? "" : String(url);
      const confirmed = await window.showDialog({
        title: "错误",
        message: "抱歉文件检测失败，请重新下载。",
        html: address ? checkFileErrorText(address) : null,
        buttons: ["退出", "确定"],
      });
      if (confirmed && isHttpUrl(address)) await fireNative("openUrl", address);
      closeWindow();
    });
  };

  // The installation ended without installing the platform: say so (with the program's reason)
  // instead of offering "try now", then close.
  window.onInstallFailed = function (reason) {
    detached(async () => {
      const detail = reason == null ? "" : String(reason);
      await window.showDialog({
        title: "错误",
        message: "平台客户端安装失败，请重新运行安装程序。" + (detail ? "\n(" + detail + ")" : ""),
        buttons: ["确定"],
      });
      closeWindow();
    });
  };

  window.pathIsInvalid = function (popWnd) {
    if (popWnd) {
      detached(() => window.showDialog({
        title: "错误",
        message: "目标文件夹创建失败，请重新下载。",
        buttons: ["确定"],
      }));
      return;
    }
    whenReady(() => setFreeSpace("0GB 路径错误", false));
  };

  window.configServerInvalid = function () {
    detached(async () => {
      const retry = await window.showDialog({
        title: "错误",
        message: "获取配置信息失败，请稍后重试。",
        buttons: ["退出", "重试"],
      });
      if (retry) fireNative("selectDirectory", el.path.value);
      else closeWindow();
    });
  };

  // For index.htm's functions and the window's tests.
  window.installerPage = Object.freeze({
    whenReady, showPage, setPathField, showMapBackground, formatSize, formatSpeed, fire,
  });
})();
