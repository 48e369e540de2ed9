// Starts the clip (HLS through hls.js and Media Source Extensions, where the page names a playlist)
// and tells the portal once it has really played a second, so playback can be checked.
const player = document.getElementById("player");
const clip = location.pathname.replace(/^.*\//, "").replace(/\.html$/, "");
const playlist = player.dataset.hls;
if (playlist) {
  if (window.Hls && Hls.isSupported()) {
    const hls = new Hls();
    hls.on(Hls.Events.ERROR, (event, data) => {
      if (data.fatal) showTrouble("视频无法播放（" + data.details + "）");
    });
    hls.loadSource(playlist);
    hls.attachMedia(player);
  } else if (player.canPlayType("application/vnd.apple.mpegurl")) {
    player.src = playlist;
  } else {
    showTrouble("此浏览器不支持流媒体播放");
  }
}

function showTrouble(text) {
  const note = document.createElement("p");
  note.className = "trouble";
  note.textContent = text;
  player.parentNode.after(note);
}

player.addEventListener("timeupdate", function told() {
  if (player.currentTime < 1) return;
  player.removeEventListener("timeupdate", told);
  // The box the film plays in and the way it reached the player go along, so that both can be checked.
  const box = player.getBoundingClientRect();
  const query = "?width=" + Math.round(box.width) + "&height=" + Math.round(box.height) +
                "&stream=" + (player.currentSrc.startsWith("blob:") ? "mse" : "file");
  fetch("../beacon/playing/" + clip + query, {cache: "no-store"}).catch(() => {});
});

// Full screen as players offer it: the button under the film, a double click on it, or the F key.
function toggleFullScreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen();
  } else {
    player.requestFullscreen();
  }
}
const fullScreenButton = document.createElement("button");
fullScreenButton.id = "fullscreen";
fullScreenButton.textContent = "全屏观看";
fullScreenButton.addEventListener("click", toggleFullScreen);
player.parentNode.after(fullScreenButton);
player.addEventListener("dblclick", (event) => {
  event.preventDefault();
  toggleFullScreen();
});
document.addEventListener("keydown", (event) => {
  if ((event.key === "f" || event.key === "F") && !event.ctrlKey && !event.altKey && !event.metaKey) toggleFullScreen();
});
