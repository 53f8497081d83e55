// Cases for pages_test.py: each runs in a freshly loaded window (index.htm with the stand-in
// bridge of stub-bridge.js) and returns the list of its failures (empty when it passes).
(function () {
  "use strict";

  const $ = (id) => document.getElementById(id);
  const calls = () => window.__previewCalls;
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // Waits for a condition, at most about three seconds.
  async function until(condition, what) {
    for (let i = 0; i < 300; i++) {
      if (condition()) return;
      await pause(10);
    }
    throw new Error("never happened: " + what);
  }

  async function settle() {
    await pause(50);
  }

  function callsSince(mark) {
    return calls().slice(mark).filter((c) => !(c.member === "selectDirectory" && c.args[0] === ""))
      .map((c) => c.member + "(" + c.args.map((a) => JSON.stringify(a)).join(", ") + ")");
  }

  async function openedDialog() {
    await until(() => !$("dialog").hidden, "the message box opens");
    return {
      title: $("dialog-title").textContent,
      message: $("dialog-message").textContent,
      ok: $("dialog-ok").hidden ? null : $("dialog-ok").textContent,
      cancel: $("dialog-cancel").hidden ? null : $("dialog-cancel").textContent,
    };
  }

  function check(failures, label, actual, expected) {
    const a = JSON.stringify(actual);
    const e = JSON.stringify(expected);
    if (a !== e) failures.push(label + ": got " + a + ", expected " + e);
  }

  async function toCustomPage() {
    $("agree").click();
    $("custom-link").click();
    updateSelectDirectory("/home/player/arenaplay");
    await settle();
  }

  const cases = {
    // Titles, bar, percentage and speed label of both progress functions, speed boundaries included.
    async progress_labels(failures) {
      const rows = [
        ["updateDownloadProgress", [42, 3500000, true], "游戏客户端下载中...", "42%", 42, "3.34MB/s"],
        ["updateDownloadProgress", [10, 1048577, false], "平台客户端下载中...", "10%", 10, "1.00MB/s"],
        ["updateDownloadProgress", [11, 1048576, false], "平台客户端下载中...", "11%", 11, "1024.00KB/s"],
        ["updateDownloadProgress", [12, 1025, false], "平台客户端下载中...", "12%", 12, "1.00KB/s"],
        ["updateDownloadProgress", [13, 1024, false], "平台客户端下载中...", "13%", 13, ""],
        ["updateDownloadProgress", [-1, 5000000, false], "平台客户端下载中...", "13%", 13, "0KB/s"],
        ["updateInstallProgress", [95, false], "平台客户端安装中...", "95%", 95, ""],
        ["updateInstallProgress", [100, true], "游戏客户端安装中...", "100%", 100, ""],
      ];
      for (const [fn, args, title, label, value, speed] of rows) {
        window[fn](...args);
        const at = fn + "(" + args.join(", ") + ")";
        check(failures, at + " page", $("window").dataset.page, "progress");
        check(failures, at + " title", $("progress-title").textContent, title);
        check(failures, at + " label", $("progress-label").textContent, label);
        check(failures, at + " bar", $("progress-bar").value, value);
        check(failures, at + " speed", $("speed").textContent, speed);
      }
    },

    // Size labels at each unit boundary and above 4 GiB; the space states of the install buttons.
    async space_labels(failures) {
      await toCustomPage();
      const sizes = [[0, "0B"], [1023, "1023B"], [1024, "1.0KB"], [1048575, "1024.0KB"],
        [1048576, "1.0MB"], [1073741824, "1.0GB"], [5 * 4294967296 + 123, "20.0GB"]];
      for (const [bytes, text] of sizes) {
        setPackageSpace(bytes);
        check(failures, "setPackageSpace(" + bytes + ")", $("need-space").textContent, text);
      }
      const buttons = () => [$("install-now").disabled, $("install-now-custom").disabled, $("custom-link").disabled];

      setDiskSpace(536870912, false);
      check(failures, "short of space: label", $("free-space").textContent, "512.0MB 磁盘空间不足");
      check(failures, "short of space: red", $("free-space").classList.contains("error"), true);
      check(failures, "short of space: install, install, custom link disabled", buttons(), [true, true, false]);

      setDiskSpace(53687091200, true);
      check(failures, "enough: label", $("free-space").textContent, "50.0GB");
      check(failures, "enough: red", $("free-space").classList.contains("error"), false);
      check(failures, "enough: disabled", buttons(), [false, false, false]);

      pathIsInvalid(false);
      check(failures, "path error: label", $("free-space").textContent, "0GB 路径错误");
      check(failures, "path error: red", $("free-space").classList.contains("error"), true);
      check(failures, "path error: disabled", buttons(), [true, true, false]);
      check(failures, "path error: no box", $("dialog").hidden, true);

      setDiskSpace(53687091200, true);
      $("agree").click();
      check(failures, "agreement withdrawn: disabled", buttons(), [true, true, true]);
    },

    // The calls made by the check boxes, the links and the change button, in order.
    async control_calls(failures) {
      const mark = calls().length;
      $("agree").click();
      $("custom-link").click();
      check(failures, "custom link shows", $("window").dataset.page, "custom");
      $("shortcut").click();
      $("autorun").click();
      $("autorun").click();
      $("path").value = "/data/games/arenaplay";
      $("path").dispatchEvent(new Event("change"));
      window.__previewAnswers.selectFolder = "/mnt/big disk/";
      $("change").click();
      await until(() => $("path").value.startsWith("/mnt"), "the picked folder reaches the field");
      await settle();
      check(failures, "path after change", $("path").value, "/mnt/big disk/arenaplay");
      window.__previewAnswers.selectFolder = null;
      $("change").click();
      await settle();
      check(failures, "path after a cancelled change", $("path").value, "/mnt/big disk/arenaplay");
      check(failures, "calls", callsSince(mark), [
        'trackEx("install_agreetouserterms", "checked", false)',
        'track("install_agreetouserterms")',
        "enableCreatePlatformLnk(false)",
        'trackEx("install_shortcut", "checked", true)',
        "enableAutoRun(false)",
        'trackEx("install_launchonstartup", "checked", true)',
        "enableAutoRun(true)",
        'trackEx("install_launchonstartup", "checked", false)',
        'selectDirectory("/data/games/arenaplay")',
        'track("install_changestorage")',
        'selectFolder("/data/games/arenaplay")',
        'selectDirectory("/mnt/big disk/arenaplay")',
        'track("install_changestorage")',
        'selectFolder("/mnt/big disk/arenaplay")',
      ]);
    },

    // Install-now: the progress page only when the program accepted; a native failure is shown.
    async install_now(failures) {
      await toCustomPage();
      window.__previewAnswers.startInstall = false;
      let mark = calls().length;
      $("install-now-custom").click();
      await settle();
      check(failures, "refused: page", $("window").dataset.page, "custom");
      check(failures, "refused: calls", callsSince(mark),
        ['startInstall("/home/player/arenaplay")', 'track("install_now")']);

      window.__previewAnswers.startInstall = new Error("permission denied: /home/player/arenaplay");
      mark = calls().length;
      $("install-now-custom").click();
      const box = await openedDialog();
      check(failures, "failure box", [box.title, box.message],
        ["错误", "permission denied: /home/player/arenaplay"]);
      $("dialog-ok").click();
      check(failures, "failure: page", $("window").dataset.page, "custom");
      check(failures, "failure: calls", callsSince(mark), ['startInstall("/home/player/arenaplay")']);
      check(failures, "failure: button usable again", $("install-now-custom").disabled, false);

      window.__previewAnswers.startInstall = true;
      $("back").click();
      mark = calls().length;
      $("install-now").click();
      await settle();
      check(failures, "accepted: page", $("window").dataset.page, "progress");
      check(failures, "accepted: calls", callsSince(mark),
        ['startInstall("/home/player/arenaplay")', 'track("install_now")']);
    },

    // The program's message boxes: texts, buttons and the calls made for each answer.
    async message_boxes(failures) {
      const rows = [
        { name: "reconnect, exit", open: () => showConfirmReconnect(), press: "dialog-cancel",
          box: ["网络丢失", "网络连接中断请重试下载安装", "重试安装", "退出"],
          calls: ["responseReconnect(false)", "cancelInstall()", "close()"] },
        { name: "reconnect, retry", open: () => showConfirmReconnect(), press: "dialog-ok",
          box: ["网络丢失", "网络连接中断请重试下载安装", "重试安装", "退出"],
          calls: ["responseReconnect(true)"], title: "重试中..." },
        { name: "reconnect, close button", open: () => showConfirmReconnect(), press: "dialog-close",
          box: ["网络丢失", "网络连接中断请重试下载安装", "重试安装", "退出"],
          calls: ["responseReconnect(false)", "cancelInstall()", "close()"] },
        { name: "check file, no address", open: () => onCheckFileErr(""), press: "dialog-ok",
          box: ["错误", "抱歉文件检测失败，请重新下载。", "确定", "退出"], calls: ["close()"] },
        { name: "check file, address, OK", open: () => onCheckFileErr("https://dl.example.com/p.zip"),
          press: "dialog-ok", calls: ['openUrl("https://dl.example.com/p.zip")', "close()"] },
        { name: "check file, address, exit", open: () => onCheckFileErr("https://dl.example.com/p.zip"),
          press: "dialog-cancel", calls: ["close()"] },
        { name: "check file, not a web address", open: () => onCheckFileErr("javascript:alert(1)"),
          press: "dialog-ok", calls: ["close()"] },
        { name: "folder not created", open: () => pathIsInvalid(true), press: "dialog-ok",
          box: ["错误", "目标文件夹创建失败，请重新下载。", "确定", null], calls: [] },
        { name: "configuration, retry", open: () => configServerInvalid(), press: "dialog-ok",
          box: ["错误", "获取配置信息失败，请稍后重试。", "重试", "退出"],
          calls: ['selectDirectory("/home/player/arenaplay")'] },
        { name: "configuration, exit", open: () => configServerInvalid(), press: "dialog-cancel",
          calls: ["close()"] },
        { name: "close before the end, stay", open: () => $("close").click(), press: "dialog-cancel",
          calls: [] },
        { name: "close before the end, leave", open: () => $("close").click(), press: "dialog-ok",
          calls: ["cancelInstall()", "close()"] },
        // The installation ends while the question is open: the question goes, the window stays.
        { name: "close before the end, then the end", open: () => $("close").click(),
          answer: () => onInstallFinish(), calls: [], page: "finish" },
      ];
      updateSelectDirectory("/home/player/arenaplay");
      updateDownloadProgress(30, 2000000, false);
      for (const row of rows) {
        const mark = calls().length;
        row.open();
        const box = await openedDialog();
        if (row.box) check(failures, row.name + ": box", [box.title, box.message, box.ok, box.cancel], row.box);
        if (row.answer) row.answer();
        else $(row.press).click();
        await until(() => $("dialog").hidden, row.name + ": the box closes");
        await settle();
        check(failures, row.name + ": calls", callsSince(mark), row.calls);
        if (row.page) check(failures, row.name + ": page", $("window").dataset.page, row.page);
        if (row.title) check(failures, row.name + ": title", $("progress-title").textContent, row.title);
      }
    },

    // Texts from the program are shown as text: a map name, a folder and an address carrying
    // markup create no elements, and only a web address becomes a background or a link.
    async outside_text(failures) {
      const markup = '<img id="injected" src="x">';
      setbgImage("https://maps.example.com/a\"b).png", "星际远征" + markup, false, false, "80000000");
      updateSelectDirectory("/home/" + markup);
      installFinished("/opt/" + markup);
      await settle();
      check(failures, "map name", $("map-name").textContent, "星际远征" + markup);
      check(failures, "finish path", $("finish-path").textContent, "/opt/" + markup);
      check(failures, "path field", $("path").value, "/opt/" + markup);
      check(failures, "finish page", $("window").dataset.page, "finish");
      check(failures, "background", $("bg-map").style.backgroundImage,
        'url("https://maps.example.com/a\\"b).png")');

      onCheckFileErr("https://dl.example.com/" + markup);
      await openedDialog();
      const link = $("dialog-message").querySelector("a");
      check(failures, "link text", link && link.textContent, "https://dl.example.com/" + markup);
      check(failures, "link target", link && link.getAttribute("href"), "https://dl.example.com/" + markup);
      check(failures, "no element from outside text", document.getElementById("injected"), null);
      $("dialog-cancel").click();
      await until(() => $("dialog").hidden, "the box closes");

      onCheckFileErr("javascript:alert(1)");
      await openedDialog();
      const plain = $("dialog-message").querySelector("a");
      check(failures, "script address has no target", plain && plain.hasAttribute("href"), false);
      $("dialog-cancel").click();
      await until(() => $("dialog").hidden, "the box closes");
    },

    // Backgrounds: when the game's picture is used, and which addresses are refused.
    async map_background(failures) {
      const rows = [
        // url, name, isQ9Map, isIndependent, mapId -> background used, name shown, logos hidden
        [["https://a.example/x.jpg", "", false, false, "12345"], false, false, false],
        [["https://a.example/x.jpg", "名字", false, false, "12345"], true, true, false],
        [["https://a.example/x.jpg", "", true, false, ""], true, false, false],
        [["https://a.example/x.jpg", "", false, false, "80006000"], true, false, false],
        [["https://a.example/x.jpg", "", false, true, ""], true, false, true],
        [["file:///etc/passwd", "名字", false, false, ""], false, true, false],
        [["javascript:alert(1)", "", false, true, ""], false, false, true],
      ];
      for (const [args, used, named, logosHidden] of rows) {
        $("bg-map").style.backgroundImage = "";
        $("window").classList.remove("has-map-background", "independent");
        $("map-line").hidden = true;
        setbgImage(...args);
        const at = "setbgImage(" + JSON.stringify(args) + ")";
        check(failures, at + " background", $("bg-map").style.backgroundImage !== "", used);
        check(failures, at + " name", !$("map-line").hidden, named);
        check(failures, at + " logos hidden", $("window").classList.contains("independent"), logosHidden);
      }
    },

    // The finish page: try-now launches before the window closes; close ends the program.
    async finish_page(failures) {
      installFinished("/home/player/arenaplay");
      await settle();
      $("autorun").checked = false;
      let mark = calls().length;
      $("close").click();
      await settle();
      check(failures, "close on the finish page", callsSince(mark), ["cancelConnect()"]);
      check(failures, "no box on the finish page", $("dialog").hidden, true);
      mark = calls().length;
      $("try-now").click();
      await settle();
      check(failures, "try now", callsSince(mark),
        ['track("install_trynow")', 'lanuchPlatform(false, true, "Harborlands")', "close()"]);
    },

    // The frame: moving the window by its title area, minimising; the reconnecting panel.
    async frame(failures) {
      const mark = calls().length;
      $("titlebar").dispatchEvent(new MouseEvent("mousedown", { button: 0, bubbles: true }));
      $("titlebar").dispatchEvent(new MouseEvent("mousedown", { button: 2, bubbles: true }));
      $("minimize").dispatchEvent(new MouseEvent("mousedown", { button: 0, bubbles: true }));
      $("minimize").click();
      window.connectPanel.show();
      $("connect-close").click();
      await settle();
      check(failures, "calls", callsSince(mark), ["beginMove(0)", "minimize()", "cancelConnect()"]);
      check(failures, "panel hidden", $("connect").hidden, true);
    },

    // Functions called before the pages are in place are applied once they are.
    async early_calls(failures) {
      check(failures, "called before the pages were ready", earlyBeforeReady, true);
      check(failures, "early path", $("path").value, "/early/arenaplay");
      check(failures, "early size", $("need-space").textContent, "2.0GB");
    },
  };

  // This script runs when the document has been parsed, before the pages are fetched.
  const earlyBeforeReady = document.documentElement.dataset.ready === undefined;
  if (location.search === "?early_calls") {
    updateSelectDirectory("/early/arenaplay");
    setPackageSpace(2147483648);
  }

  window.__pageTest = {
    names: Object.keys(cases),
    async run(name) {
      const failures = [];
      try {
        await until(() => document.documentElement.dataset.ready !== undefined, "the pages are ready");
        await cases[name](failures);
      } catch (error) {
        failures.push("error: " + (error && error.stack ? error.stack : error));
      }
      return JSON.stringify(failures);
    },
  };
})();
