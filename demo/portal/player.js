// Tells the portal once the clip has really played a second, so playback can be checked.
const player = document.getElementById("player");
const clip = player.getAttribute("src").replace(/^.*\//, "").replace(/\.mp4$/, "");
player.addEventListener("timeupdate", function told() {
  if (player.currentTime < 1) return;
  player.removeEventListener("timeupdate", told);
  fetch("../beacon/playing/" + clip, {cache: "no-store"}).catch(() => {});
});
