// Stands in for the interface until it is built: asks the back end one question through the
// bridge, shows the answer and any navigation event, then reports that the page has painted.
(function () {
  const status = document.getElementById("status");
  const navigation = document.getElementById("navigation");
  const bridge = window.__VELMORIA_BRIDGE__;
  const seen = (window.__placeholderEvents = []);

  function reportFirstPaint() {
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velmoria;
        if (handler) handler.postMessage({ firstPaint: true });
      }),
    );
  }

  if (!bridge) {
    status.textContent = "This page runs inside Velmoria Studio.";
    return;
  }
  const inline = document.documentElement.dataset.inlineScript === "ran" ? "" : " (inline script refused)";
  bridge.listen("app:navigate", (payload) => {
    seen.push(payload);
    navigation.textContent = "Navigation requested: " + payload.path;
  });
  bridge
    .invoke("peek_pending_deep_link_nav")
    .then((pending) => {
      status.textContent = (pending ? "Pending navigation: " + pending.path : "Connected to the back end.") + inline;
    })
    .catch((error) => {
      status.textContent = "The back end answered with an error: " + String(error);
    })
    .finally(reportFirstPaint);
})();
