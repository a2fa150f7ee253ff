// The page's way to the app. The token comes from the address once (the address then drops it) and
// is kept in this page and in sessionStorage, so that a reload still reaches the app; every API call
// sends it in a header. What the browser fetches by address (pictures, downloads, the print frame)
// carries it in its query. No cookie: the browser would hand it to every port of this machine.
"use strict";

window.KitlistApi = (function () {
  const key = "kitlist-token";
  let token = new URLSearchParams(window.location.search).get("token") || "";
  try {
    if (token) sessionStorage.setItem(key, token);
    else token = sessionStorage.getItem(key) || "";
  } catch (e) {
    // No storage: this load keeps the token in memory only.
  }
  if (window.location.search) history.replaceState(null, "", "/" + window.location.hash);

  // Names this page load in its waiting tree requests: a new one answers the older one.
  const pageId = Array.from(crypto.getRandomValues(new Uint8Array(12)), (b) => b.toString(16).padStart(2, "0")).join("");

  function request(path, options = {}) {
    const headers = Object.assign({}, options.headers, { "X-Kitlist-Token": token });
    return fetch(path, Object.assign({}, options, { headers, credentials: "omit", referrerPolicy: "no-referrer" }));
  }
  function poll(path) {
    return request(path, { cache: "no-store", headers: { "X-Kitlist-Page": pageId } });
  }
  function url(path) {
    return path + (path.includes("?") ? "&" : "?") + "token=" + encodeURIComponent(token);
  }
  return { request, poll, url, hasToken: () => token !== "" };
})();
