// The modal message box of the installer window (markup: dialog.htm).
//
// showDialog({title, message, html, buttons}) opens it and returns a Promise that resolves
// true when the confirm button is pressed and false for the cancel button, the close button
// or Escape. buttons holds 0, 1 or 2 labels: with two the cancel label comes first and the
// confirm label second; with one there is only the confirm button; with none only the close
// button closes the box. html, when given, is a DOM node shown instead of the message (never a
// string: texts are only ever shown as text). A box asked for while another is open opens
// once the first has closed. The returned Promise has withdraw(): the box closes (or, still
// waiting its turn, never opens) with the answer false, for a question events have answered.
(function () {
  "use strict";

  let queue = Promise.resolve();

  function element(id) {
    const found = document.getElementById(id);
    if (!found) throw new Error("the message box is missing #" + id);
    return found;
  }

  function open({ title = "", message = "", html = null, buttons = [] } = {}, control = {}) {
    return new Promise((resolve) => {
      const layer = element("dialog");
      const ok = element("dialog-ok");
      const cancel = element("dialog-cancel");
      const close = element("dialog-close");
      const text = element("dialog-message");

      element("dialog-title").textContent = String(title);
      if (html instanceof Node) {
        text.replaceChildren(html);
        text.classList.add("rich");
      } else {
        text.textContent = String(message);
        text.classList.remove("rich");
      }

      const labels = Array.isArray(buttons) ? buttons.slice(0, 2).map(String) : [];
      const confirmLabel = labels.length === 2 ? labels[1] : labels[0];
      ok.hidden = labels.length === 0;
      ok.textContent = confirmLabel || "";
      cancel.hidden = labels.length < 2;
      cancel.textContent = labels.length === 2 ? labels[0] : "";

      const returnFocus = document.activeElement;
      const onOk = () => finish(true);
      const onCancel = () => finish(false);
      const onKey = (event) => {
        if (event.key === "Escape") {
          event.preventDefault();
          finish(false);
        }
      };
      function finish(answer) {
        if (control.finish !== finish) return;   // already answered
        control.finish = null;
        ok.removeEventListener("click", onOk);
        cancel.removeEventListener("click", onCancel);
        close.removeEventListener("click", onCancel);
        document.removeEventListener("keydown", onKey, true);
        layer.hidden = true;
        if (returnFocus && typeof returnFocus.focus === "function") returnFocus.focus();
        resolve(answer);
      }
      ok.addEventListener("click", onOk);
      cancel.addEventListener("click", onCancel);
      close.addEventListener("click", onCancel);
      document.addEventListener("keydown", onKey, true);

      control.finish = finish;
      layer.hidden = false;
      (ok.hidden ? close : ok).focus();
    });
  }

  function showDialog(options) {
    const control = { withdrawn: false, finish: null };
    const answer = queue.then(() => (control.withdrawn ? false : open(options, control)));
    queue = answer.catch(() => false);
    answer.withdraw = () => {
      control.withdrawn = true;
      if (control.finish) control.finish(false);
    };
    return answer;
  }

  // Moving the window by the box's title area, like the frame's own title bar.
  document.addEventListener("mousedown", (event) => {
    const head = event.target.closest && event.target.closest("#dialog-head");
    if (!head || event.button !== 0 || event.target.closest("button")) return;
    if (window.hostWindow) window.hostWindow.beginMove(event.button).catch(() => {});
  });

  window.showDialog = showDialog;
})();
