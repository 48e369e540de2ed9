// What the test reads on every player's page: the page's errors, and (set by the page) film() for
// the video element and fullScreenControl() for the player's full-screen button.
window.errors = [];
window.addEventListener("error", (event) => errors.push(String(event.message)));
window.addEventListener("unhandledrejection", (event) => errors.push("rejected: " + String(event.reason)));
window.state = () => {
  const video = window.film && film();
  if (!video) return JSON.stringify({errors});
  return JSON.stringify({time: video.currentTime, paused: video.paused, readyState: video.readyState,
                         error: video.error && video.error.code, source: video.currentSrc, errors});
};
// A control of the page's own: a film's engine without a player around it.
window.pageFullScreenButton = (video) => {
  const button = document.createElement("button");
  button.id = "full";
  button.textContent = "全屏";
  button.addEventListener("click", () => video.requestFullscreen());
  document.body.appendChild(button);
  return button;
};
