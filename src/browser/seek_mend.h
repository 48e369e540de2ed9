#pragma once

namespace browser {

// Run at document start in every frame, in the page's own world (a world of the program's own would
// keep the web process collecting garbage). WebKitGTK 2.50 now and then never finishes a seek made
// before a film's first frame through Media Source Extensions, though what it seeks to is buffered:
// "seeked" never comes and the film stands still for good (mpegts.js seeks so at every start of a
// stream that begins a little after 0 s; one start in three here). The same seek made once more
// finishes it. Only a seek still unfinished after a second, with its time buffered, is made again,
// at most three times.
inline constexpr const char* kSeekMendScript = R"js((() => {
  const waits = new WeakMap();
  document.addEventListener("seeking", (event) => {
    const media = event.target;
    if (!(media instanceof HTMLMediaElement)) return;
    const wait = waits.get(media) || {tries: 0, timer: 0};
    clearTimeout(wait.timer);
    const time = media.currentTime;
    wait.timer = setTimeout(() => {
      if (!media.seeking || media.currentTime !== time || wait.tries >= 3) return;
      const buffered = media.buffered;
      for (let i = 0; i < buffered.length; i++) {
        if (buffered.start(i) <= time && time < buffered.end(i)) {
          wait.tries++;
          media.currentTime = time;
          return;
        }
      }
    }, 1000);
    waits.set(media, wait);
  }, true);
  document.addEventListener("seeked", (event) => {
    const wait = waits.get(event.target);
    if (!wait) return;
    clearTimeout(wait.timer);
    wait.tries = 0;
  }, true);
})();)js";

}  // namespace browser
