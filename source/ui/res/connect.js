// The reconnecting panel (markup: connect.htm). Its close button ends the installer through
// nativeInterface.cancelConnect(). The program's reconnect indicator calls
// (showReconnectting, closeReconnectDlg) leave the window as it is, so nothing opens the panel
// by itself; connectPanel.show() and connectPanel.hide() are there for a page that wants it.
(function () {
  "use strict";

  function panel() {
    return document.getElementById("connect");
  }

  document.addEventListener("click", (event) => {
    if (!event.target.closest || !event.target.closest("#connect-close")) return;
    const shown = panel();
    if (shown) shown.hidden = true;
    window.nativeInterface.cancelConnect().catch((error) => {
      console.error("cancelConnect failed:", error && error.message);
    });
  });

  window.connectPanel = {
    show() {
      const shown = panel();
      if (shown) shown.hidden = false;
    },
    hide() {
      const shown = panel();
      if (shown) shown.hidden = true;
    },
  };
})();
