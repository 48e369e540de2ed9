#!/usr/bin/env node
// What sites make of the viewer's user agent: the browser-detection libraries they use and the web
// players' own user-agent checks, run on the installed packages (third_party/node_modules).
// usage: user_agent_table.js NODE_MODULES USER_AGENT_PRINTER
// The printer turns an engine's user agent into the viewer's; each engine sample's result must pass,
// and the table of candidates must come out as written below, so a library or player update that
// changes the verdict shows here.
"use strict";
const fs = require("fs");
const path = require("path");
const vm = require("vm");
const {execFileSync} = require("child_process");

const [given, printer] = process.argv.slice(2);
const modules = given && path.resolve(given);
if (!given || !printer) {
  console.error("usage: user_agent_table.js NODE_MODULES USER_AGENT_PRINTER");
  process.exit(2);
}
const from = (name) => require(path.join(modules, name));
const source = (file) => fs.readFileSync(path.join(modules, file), "utf8");

// A desktop page's window: no touch, a Linux platform.
function windowFor(userAgent) {
  const navigator = {userAgent, maxTouchPoints: 0, platform: "Linux x86_64"};
  return {navigator, document: {documentMode: undefined, documentElement: {style: {WebkitAppearance: ""}}}};
}

// A slice of a player's own source, from one marker to the next, run against a given window.
function slice(file, from, to) {
  const text = source(file);
  const start = text.indexOf(from);
  const end = text.indexOf(to, start);
  if (start < 0 || end < 0) throw new Error(`${file}: "${from}" … "${to}" not found (player updated?)`);
  return text.slice(start, end);
}
const videojsFlags = slice("video.js/dist/video.cjs.js", "let IS_IPOD = false;", "var browser = ");
const xgplayerSniffer = slice("xgplayer/es/utils/sniffer.js", "var VERSION_REG", "export {");
const plyrBrowser = slice("plyr/dist/plyr.mjs", "var browser_default = {", "//#endregion");
// DPlayer's bundle is minified: its flags are taken out as they stand.
const dplayerFlags = (() => {
  const text = source("dplayer/dist/DPlayer.min.js");
  const found = text.match(/isFirefox:\/firefox\/i\.test\(window\.navigator\.userAgent\),isChrome:[^,]*,isSafari:[^,]*,/);
  if (!found) throw new Error("DPlayer: its browser flags not found (player updated?)");
  // Native HLS is chosen by canPlayType, not by the user agent; a WebKit build with GStreamer's HLS
  // would answer the same for any string.
  if (!/"hls"===this\.type&&\(n\.canPlayType\("application\/x-mpegURL"\)/.test(text))
    throw new Error("DPlayer: its choice of native HLS has changed");
  return `({${found[0]}})`;
})();

function run(code, userAgent, extra = {}) {
  const window = windowFor(userAgent);
  return vm.runInNewContext(code, {window, navigator: window.navigator, document: window.document, ...extra});
}

function see(userAgent, Hls) {
  const bowser = from("bowser").parse(userAgent);
  const {UAParser} = from("ua-parser-js");
  const uap = new UAParser(userAgent);
  const detected = from("detect-browser").parseUserAgent(userAgent);
  const platform = from("platform").parse(userAgent);
  const videojs = run(`${videojsFlags}; ({IS_ANY_SAFARI, IS_IOS, IS_CHROME})`, userAgent, {
    window__default: {default: windowFor(userAgent)},
    isReal: () => true,
  });
  const xg = run(`${xgplayerSniffer}; ({browser: sniffer.browser, pc: sniffer.os.isPc})`, userAgent);
  const plyr = run(`${plyrBrowser}; browser_default`, userAgent);
  const dplayer = run(dplayerFlags, userAgent);
  globalThis.navigator.userAgent = userAgent;
  return {
    bowser: `${bowser.browser.name || "-"} ${bowser.browser.version || ""} ${bowser.platform.type || "-"}`.replace(/  /, " "),
    "ua-parser-js": `${uap.getBrowser().name || "-"} ${uap.getBrowser().major || ""} ${uap.getDevice().type || "desktop"}`.replace(/  /, " "),
    "detect-browser": detected ? `${detected.name} ${detected.os}` : "null",
    platform: `${platform.name || "-"} ${platform.version || ""}`.trim(),
    "video.js": videojs.IS_ANY_SAFARI || videojs.IS_IOS ? "Safari: native HLS" : "MSE (VHS)",
    DPlayer: dplayer.isSafari ? (dplayer.isChrome ? "Chrome" : "Safari") : dplayer.isChrome ? "Chrome" : "other",
    xgplayer: `${xg.browser || "-"} ${xg.pc ? "pc" : "mobile"}`,
    Plyr: plyr.isIos || plyr.isIPhone || plyr.isIPadOS ? "iOS" : "desktop",
    "hls.js": Hls.isSupported() ? "supported" : "unsupported",
    _flags: {bowser, uap, detected, platform, videojs, xg, plyr, dplayer},
  };
}

// Seen as a modern desktop browser that plays through Media Source Extensions, by every one.
function faults(seen) {
  const f = seen._flags;
  const out = [];
  if (!f.bowser.browser.name || (f.bowser.browser.name === "Safari" && !f.bowser.browser.version))
    out.push("bowser: no browser of its own");
  if (f.bowser.platform.type !== "desktop") out.push("bowser: not a desktop");
  if (!f.uap.getBrowser().name || f.uap.getBrowser().name === "WebKit") out.push("ua-parser-js: no browser");
  if (f.uap.getDevice().type) out.push("ua-parser-js: not a desktop");
  if (f.detected && /^ios|webview/.test(f.detected.name)) out.push(`detect-browser: ${f.detected.name}`);
  if (!f.platform.name) out.push("platform: no browser");
  if (f.videojs.IS_ANY_SAFARI || f.videojs.IS_IOS) out.push("video.js: Safari's native HLS");
  if (f.dplayer.isSafari && !f.dplayer.isChrome) out.push("DPlayer: Safari");
  if (f.xg.browser === "safari" || !f.xg.pc) out.push(`xgplayer: ${f.xg.browser} ${f.xg.pc ? "pc" : "mobile"}`);
  if (f.plyr.isIos || f.plyr.isIPhone || f.plyr.isIPadOS) out.push("Plyr: iOS");
  if (f.videojs.IS_CHROME || /chrome/i.test(f.bowser.browser.name || "")) out.push("claims Chrome");
  return out;
}

const webkit = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";
// The engine's own strings the viewer is built from (WebKitGTK 2.50's, and one of a later Safari
// version), each with what the viewer must make of it.
const engines = [`${webkit} Version/60.5 Safari/605.1.15`, `${webkit} Version/26.0 Safari/605.1.15`];
// The candidates, and whether each is fit.
const candidates = [
  {what: "the engine's name only (Safari's claim dropped)", ua: webkit, fit: false},
  {what: "the engine's default", ua: engines[0], fit: false},
  {what: "the default with GNOME Web's token", ua: `${engines[0]} Epiphany/605.1.15`, fit: false},
  {what: "the engine's name with an application token", ua: `${webkit} Tivora/1.0`, fit: false},
  {what: "the engine's name with GNOME Web's token", ua: `${webkit} Epiphany/605.1.15`, fit: true},
  {
    what: "a Chrome of the day",
    ua: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/143.0.0.0 Safari/537.36",
    fit: false,
  },
];

(async () => {
  globalThis.self = globalThis;
  // Media Source Extensions as WebKitGTK has them; hls.js asks for nothing more.
  globalThis.MediaSource = class {
    static isTypeSupported() {
      return true;
    }
  };
  globalThis.SourceBuffer = class {
    appendBuffer() {}
    remove() {}
  };
  Object.defineProperty(globalThis, "navigator", {value: {userAgent: ""}, configurable: true, writable: true});
  const Hls = (await import(require("url").pathToFileURL(path.join(modules, "hls.js/dist/hls.mjs")))).default;

  let failed = false;
  const rows = [];
  for (const c of candidates) {
    const seen = see(c.ua, Hls);
    const found = faults(seen);
    rows.push({...c, seen, found});
    if ((found.length === 0) !== c.fit) {
      failed = true;
      console.error(`NOT AS EXPECTED (${c.fit ? "fit" : "unfit"}): ${c.ua}\n  ${found.join("; ") || "no faults"}`);
    }
  }
  for (const engine of engines) {
    const shipped = execFileSync(printer, [engine], {encoding: "utf8"}).replace(/\n$/, "");
    const seen = see(shipped, Hls);
    const found = faults(seen);
    rows.push({what: "SENT for the engine's " + engine.replace(/.*Version/, "Version"), ua: shipped, seen, found});
    if (found.length) {
      failed = true;
      console.error(`SENT, AND UNFIT: ${shipped}\n  ${found.join("; ")}`);
    }
  }
  for (const row of rows) {
    console.log(`${row.what}:\n  ${row.ua}`);
    for (const [library, verdict] of Object.entries(row.seen)) {
      if (!library.startsWith("_")) console.log(`    ${library.padEnd(15)} ${verdict}`);
    }
    console.log(`    => ${row.found.length ? row.found.join("; ") : "fit"}`);
  }
  process.exit(failed ? 1 : 0);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
