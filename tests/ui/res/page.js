// Functions the engine tests call by name. Results go back as the call's value or through
// native member calls, so the test sees exactly what the page got.
"use strict";

let echoCount = 0;

// Hands its arguments to the program unchanged.
function echo(...args) {
  echoCount += 1;
  return nativeInterface.trackEx(...args);
}

function echoCalls() {
  return echoCount;
}

// Whether anything set the marker a spliced script would set.
function markerSet() {
  return window.injected === true;
}

function throwsError() {
  throw new Error("thrown by the page");
}

// Calls a native member and describes how its promise settled.
async function callMember(name, ...args) {
  try {
    const value = await nativeInterface[name](...args);
    return "resolved:" + typeof value + ":" + String(value);
  } catch (e) {
    return "rejected:" + (e instanceof Error) + ":" + e.message;
  }
}

// Posts straight to the handler, bypassing nativeInterface's list of members.
async function postRaw(member) {
  try {
    return "resolved:" + String(await window.webkit.messageHandlers.nativeInterface.postMessage({ member, args: [] }));
  } catch (e) {
    return "rejected:" + String(e && e.message !== undefined ? e.message : e);
  }
}

async function fetchText(url) {
  try {
    const response = await fetch(url);
    return response.ok ? "ok:" + (await response.text()) : "status:" + response.status;
  } catch (e) {
    return "failed";
  }
}

function loadImage(url) {
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve("loaded");
    image.onerror = () => resolve("failed");
    image.src = url;
  });
}

function bridgeState() {
  const child = document.getElementById("child").contentWindow;
  const before = nativeInterface.windowHandle;
  try {
    nativeInterface.windowHandle = 1;
  } catch (e) {
    // strict mode throws on the read-only property; the value is what counts
  }
  return [
    typeof nativeInterface.startInstall,
    typeof hostWindow.selectFolder,
    String(nativeInterface.windowHandle === before),
    String(before),
    typeof child.nativeInterface.openUrl,
    String(child.nativeInterface.windowHandle),
  ].join(",");
}

function navigate(url) {
  window.location.href = url;
}

document.addEventListener("DOMContentLoaded", () => {
  document.getElementById("ping").addEventListener("click", async () => {
    const answer = await nativeInterface.track("ping clicked");
    document.getElementById("status").textContent = "answered " + String(answer);
  });
});

function sendUnusualValues() {
  return callMember("trackEx", undefined, null, { a: 1 }, [1, 2], 3, 3.25);
}

function closeWindow() {
  hostWindow.close();
}

// The host's folder chooser: "picked:PATH", "picked:null" when cancelled, or "error:WHY".
async function chooseFolder(current) {
  try {
    return "picked:" + String(await hostWindow.selectFolder(current));
  } catch (error) {
    return "error:" + (error && error.message ? error.message : String(error));
  }
}
