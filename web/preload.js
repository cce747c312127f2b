// The served page's head (index.html): the program compiles while the page's
// script still loads (presenter.js instantiates it); a server that does not
// send .wasm as application/wasm only costs the streaming. A program the
// server does not have fails here, named.
var Module = { compiling: fetch('index.wasm').then(function (r) {
  if (!r.ok) throw new Error('index.wasm: ' + r.status + ' ' + r.statusText);
  return WebAssembly.compileStreaming ? WebAssembly.compileStreaming(r.clone()).catch(function () {
    return r.arrayBuffer().then(function (b) { return WebAssembly.compile(b); });
  }) : r.arrayBuffer().then(function (b) { return WebAssembly.compile(b); });
}) };

// The page's script itself (index.js) not loading leaves no presenter to say
// so: the page shows why and the board's details instead of the picture.
window.addEventListener('error', function (e) {
  var script = e.target;
  if (!script || script.tagName !== 'SCRIPT' || !/(^|\/)index\.js$/.test(script.src)) return;
  var reason = script.src + ' could not be loaded';
  console.error('The intro could not be loaded: ' + reason);
  window.bbsIntro = { state: 'error', error: reason };
  document.getElementById('stage').hidden = true;
  document.getElementById('failure-reason').textContent =
    'The intro cannot play here: its script could not be loaded.';
  document.getElementById('failure').hidden = false;
}, true);
