// The page's side of the web display (platform/displays/web): it wakes the
// program at each animation frame, draws the refreshes and the text screen it
// hands over, scales them into the page and passes keys and taps back.
//
// Hooks for tests and benches (the page's address):
//   ?hold=N     hold after refresh N; window.bbsIntro.hold(M) moves the hold
//   ?speed=K    a virtual frame clock: every animation frame is 1/60 s times K
//               later than the one before, whatever the real time (K at most
//               14: a frame more than 250 ms after the last would anchor the
//               clock again instead of running every refresh due)
//   ?draw=canvas the canvas's drawing even where there is WebGL;
//   ?draw=webgl  WebGL even where it is drawn in software (the default then
//               is the canvas: a software WebGL and its read-back for the
//               page's compositor cost ten times the canvas's CPU)
//
// ?look=crt shows the monitor's look (beam lines, a soft spot, an aperture
// grille: platform/displays/crt) instead of sharp pixels; the look button
// and Alt+C switch it while the intro plays. WebGL 2 draws it where there
// is WebGL 2, else the program draws it (crt_look in the wasm). The exit
// screen's text stays sharp.
//   window.bbsIntro.viewPixels() and .refreshPixels(): the picture shown and
//               the 320 x 200 refresh as RGBA bytes, top row first
//
// The ad it plays: the one built in, or a packed ad file (bbs-intro-ad
// pack): named in the address (?ad=myboard.bin, a plain file name of the
// page's own folder), else the one inside the page (the single file that
// bbs-intro-ad page writes), else ad.bin beside the page when the server has
// one. The program checks it as --ad does; a bad one is said in a line.
// window.bbsIntro tells what the page shows (state, refresh, held, the
// frame log and the time the program spent in each frame; the reason, when
// the program could not be loaded).
(function () {
  'use strict';
  var params = new URLSearchParams(window.location.search);
  var virtualSpeed = Math.min(Number(params.get('speed')) || 0, 14);
  var firstHold = Number(params.get('hold')) || 0;
  // Settles as { ad } or { failed }, never rejected: the program may take
  // longer to load than the ad, and a rejection waiting for it would be
  // taken for one nobody handles.
  var adBytes = findAd().then(function (ad) { return { ad: ad }; }, function (error) { return { failed: error }; });

  // The monitor's spot and grille (crt_look.h's constants).
  var crtSpot = { dark: 0.30, bright: 0.58, power: 3, across: 0.50, grilleDark: 0.50, period: 3 };

  var stage = document.getElementById('stage');
  var view = document.getElementById('view');
  var rows = document.getElementById('rows');
  var again = document.getElementById('again');
  var fullscreen = document.getElementById('fullscreen');
  var lookButton = document.getElementById('look');
  var controls = document.getElementById('controls');
  var refreshCanvas = document.getElementById('refresh');
  var textCanvas = document.getElementById('text');
  var step = document.getElementById('step');
  var gl = params.get('draw') === 'canvas' ? null : glDrawing(view, params.get('draw') === 'webgl');
  var viewContext = gl ? null : view.getContext('2d', { alpha: false });
  var lastFrame = null;    // the last refresh's bytes (web_imports.js)
  var refreshContext = refreshCanvas.getContext('2d', { alpha: false });
  var textContext = textCanvas.getContext('2d', { alpha: false });
  var stepContext = step.getContext('2d', { alpha: false });
  var source = refreshCanvas;  // what the view shows: a refresh or the text screen

  var info = {
    state: 'loading',   // loading, graphics, text, ended; error when it cannot play
    error: null,        // why it cannot play
    refresh: 0,         // the refresh drawn last
    held: 0,            // the refresh the page holds after, once it does
    plays: 0,
    status: null,       // the program's exit status, once it has ended
    firstFrameMs: null, // performance.now() when the first refresh was drawn
    frames: [],         // [frame time in ms, refresh drawn] of each frame that drew one
    work: [],           // ms the program ran in each animation frame, drawing included
    drawing: [],        // ms of that spent drawing (putImageData and the scaling)
    printed: '',
    drawnBy: gl ? 'webgl' : 'canvas',  // how the picture is drawn
    look: params.get('look') === 'crt' ? 'crt' : 'sharp',  // sharp pixels or the monitor's look
    hold: function (refresh) { Module._web_hold(refresh); },
    viewPixels: function () {
      if (gl) return Array.from(gl.shown(view.width, view.height));
      return Array.from(viewContext.getImageData(0, 0, view.width, view.height).data);
    },
    refreshPixels: function () {
      if (gl) return Array.from(gl.read(320, 200, false, true));
      return Array.from(refreshContext.getImageData(0, 0, 320, 200).data);
    },
  };
  window.bbsIntro = info;

  // The clock the program sees.
  var frameTime = 0;
  var virtualFrames = 0;
  var wasHidden = false;
  var wake = null;
  var workStart = -1;
  var drawTime = 0;
  document.addEventListener('visibilitychange', function () {
    if (document.hidden) wasHidden = true;
  });

  function onFrame(time) {
    frameTime = virtualSpeed ? virtualFrames++ * (1000 / 60) * virtualSpeed : time;
    var resume = wake;
    wake = null;
    workStart = performance.now();
    drawTime = 0;
    resume();
  }

  function endWork() {
    if (workStart < 0) return;
    info.work.push(performance.now() - workStart);
    info.drawing.push(drawTime);
    if (info.work.length > 20000) {
      info.work.splice(0, 10000);
      info.drawing.splice(0, 10000);
    }
    workStart = -1;
  }

  // Where the picture goes: the largest 4:3 rectangle in the stage, in
  // device pixels, centred (as the window's picture_rect).
  function pictureRect(width, height) {
    width = Math.max(width, 1);
    height = Math.max(height, 1);
    var w = width, h = height;
    if (width * 3 > height * 4) w = Math.floor((height * 4 + 1) / 3);
    else h = Math.floor((width * 3 + 2) / 4);
    w = Math.min(Math.max(w, 1), width);
    h = Math.min(Math.max(h, 1), height);
    return { x: Math.floor((width - w) / 2), y: Math.floor((height - h) / 2), w: w, h: h };
  }

  // Whole-number nearest-neighbour enlargement, then only the remainder
  // smoothed (linear), as the window scales. Given the source rows that
  // changed, only the view rows that read them are drawn again: the band
  // with two source rows of margin, clipped to whole view rows inside it.
  function draw(firstRow, rows) {
    var crt = info.look === 'crt' && source === refreshCanvas;
    if (gl) {
      if (crt) gl.drawCrt(view.width, view.height, firstRow, rows);
      else gl.draw(view.width, view.height, source === textCanvas, rows === undefined ? null : sharpBand(firstRow, rows));
      return;
    }
    if (crt) {
      drawCrtCanvas(rows === undefined);
      return;
    }
    var width = view.width, height = view.height;
    var kx = Math.max(1, Math.floor(width / source.width));
    var ky = Math.max(1, Math.floor(height / source.height));
    var y0 = 0, y1 = source.height;
    if (rows !== undefined) {
      y0 = Math.max(0, firstRow - 2);
      y1 = Math.min(source.height, firstRow + rows + 2);
    }
    var whole = y0 === 0 && y1 === source.height;
    if (kx * source.width === width && ky * source.height === height) {
      viewContext.imageSmoothingEnabled = false;
      viewContext.drawImage(source, 0, y0, source.width, y1 - y0, 0, y0 * ky, width, (y1 - y0) * ky);
      return;
    }
    if (step.width !== kx * source.width || step.height !== ky * source.height) {
      step.width = kx * source.width;
      step.height = ky * source.height;
      whole = true;
      y0 = 0;
      y1 = source.height;
    }
    stepContext.imageSmoothingEnabled = false;
    stepContext.drawImage(source, 0, y0, source.width, y1 - y0, 0, y0 * ky, step.width, (y1 - y0) * ky);
    viewContext.imageSmoothingEnabled = true;
    viewContext.imageSmoothingQuality = 'low';
    if (whole) {
      viewContext.drawImage(step, 0, 0, width, height);
      return;
    }
    // The view rows between the margins' middles read only rows inside the band.
    var scale = height / step.height;
    var top = y0 === 0 ? 0 : Math.ceil((y0 + 1) * ky * scale);
    var bottom = y1 === source.height ? height : Math.floor((y1 - 1) * ky * scale);
    viewContext.save();
    viewContext.beginPath();
    viewContext.rect(0, top, width, bottom - top);
    viewContext.clip();
    viewContext.drawImage(step, 0, 0, width, height);
    viewContext.restore();
  }

  // Rows of the refresh into the 320 x 200 canvas the canvas's drawing reads.
  function putRows(frame, firstRow, rows) {
    var bytes = frame.rgba.subarray(firstRow * 320 * 4, (firstRow + rows) * 320 * 4);
    refreshContext.putImageData(new ImageData(new Uint8ClampedArray(bytes), 320, rows), 0, firstRow);
  }

  // The view rows [top, bottom) the sharp scaling draws again when source
  // rows [firstRow, firstRow + rows) changed: those reading only rows of
  // the band with two rows of margin (as the canvas's drawing draws).
  function sharpBand(firstRow, rows) {
    var width = view.width, height = view.height;
    var ky = Math.max(1, Math.floor(height / 200));
    var y0 = Math.max(0, firstRow - 2), y1 = Math.min(200, firstRow + rows + 2);
    if (ky * 200 === height) return [y0 * ky, y1 * ky];
    var scale = height / (ky * 200);
    return [y0 === 0 ? 0 : Math.ceil((y0 + 1) * ky * scale), y1 === 200 ? height : Math.floor((y1 - 1) * ky * scale)];
  }

  // The monitor's look drawn by the program (crt_look in the wasm): what
  // changed since its last call, or everything.
  function drawCrtCanvas(everything) {
    var width = view.width, height = view.height;
    var count = Module._web_crt_draw(width, height, everything ? 1 : 0);
    if (count <= 0) return;
    var image = new ImageData(new Uint8ClampedArray(Module.HEAPU8.buffer, Module._web_crt_pixels(), width * height * 4),
      width, height);
    var rects = new Int32Array(Module.HEAPU8.buffer, Module._web_crt_rects(), count * 4);
    for (var i = 0; i < count; i++)
      viewContext.putImageData(image, 0, 0, rects[4 * i], rects[4 * i + 1], rects[4 * i + 2], rects[4 * i + 3]);
  }

  // Sharp pixels or the monitor's look, the button telling which.
  function showLook() {
    lookButton.setAttribute('aria-pressed', info.look === 'crt' ? 'true' : 'false');
  }
  function toggleLook() {
    info.look = info.look === 'crt' ? 'sharp' : 'crt';
    showLook();
    if (drawn) draw();
  }
  showLook();
  lookButton.addEventListener('click', function () {
    toggleLook();
    lookButton.blur();
  });

  // A lost WebGL context: the canvas's drawing from then on, in a view
  // canvas of its own (one canvas has one kind of context).
  function loseGl() {
    if (!gl) return;
    gl = null;
    info.drawnBy = 'canvas';
    var fresh = view.cloneNode(false);
    view.parentNode.replaceChild(fresh, view);
    view = fresh;
    viewContext = view.getContext('2d', { alpha: false });
    if (lastFrame) putRows(lastFrame, 0, 200);
    layout();
  }

  // The picture through WebGL: the refresh's colour indexes (one byte a
  // pixel) and the colour table are textures uploaded when they change, and
  // a shader does the canvas's scaling: whole-number nearest enlargement to
  // the step (the largest whole multiple that fits), then the step
  // stretched to the view with linear smoothing, sampled at pixel centres as
  // the canvas does. The text screen is an RGBA texture scaled the same way.
  // The monitor's look is a second program (crtProgram). Null where there
  // is no WebGL 2.
  function glDrawing(canvas, evenInSoftware) {
    // A probe first: a view canvas that got a WebGL context keeps it.
    if (!evenInSoftware && softwareGl()) return null;
    var options = { alpha: false, antialias: false, depth: false, stencil: false, premultipliedAlpha: false,
      preserveDrawingBuffer: true, powerPreference: 'low-power' };
    var g = canvas.getContext('webgl2', options);
    if (!g) return null;
    var vertex = 'attribute vec2 corner; void main() { gl_Position = vec4(corner, 0.0, 1.0); }';
    // size: the target's pixels; src: the source's; k: the whole steps.
    // A step pixel i is source pixel floor(i / k). The sample point of a
    // target pixel in the step is (x + 0.5) * step / size - 0.5, between
    // step pixels i0 and i0 + 1 (clamped at the edges); its weights are in
    // sixteenths, the sum truncated to 8 bits, as the browser's canvas does.
    var fragment = [
      'precision highp float;',
      'uniform sampler2D indexes; uniform sampler2D colours; uniform sampler2D text;',
      'uniform vec2 size; uniform vec2 src; uniform vec2 k; uniform float direct; uniform float flip;',
      'vec3 at(vec2 s) {',
      '  vec2 p = (floor(s / k) + 0.5) / src;',
      '  if (direct > 0.5) return floor(texture2D(text, p).rgb * 255.0 + 0.5);',
      '  float i = texture2D(indexes, p).r * 255.0;',
      '  return floor(texture2D(colours, vec2((floor(i + 0.5) + 0.5) / 256.0, 0.5)).rgb * 255.0 + 0.5);',
      '}',
      'void main() {',
      '  vec2 xy = vec2(gl_FragCoord.x, flip > 0.5 ? gl_FragCoord.y : size.y - gl_FragCoord.y);',
      '  vec2 step = src * k;',
      '  vec2 u = xy * step / size - 0.5;',
      '  vec2 i0 = floor(u); vec2 f = floor((u - i0) * 16.0); vec2 g = 16.0 - f;',
      '  vec2 a = clamp(i0, vec2(0.0), step - 1.0); vec2 b = clamp(i0 + 1.0, vec2(0.0), step - 1.0);',
      '  vec3 sum = at(vec2(a.x, a.y)) * (g.x * g.y) + at(vec2(b.x, a.y)) * (f.x * g.y)',
      '    + at(vec2(a.x, b.y)) * (g.x * f.y) + at(vec2(b.x, b.y)) * (f.x * f.y);',
      '  gl_FragColor = vec4(floor(sum / 256.0) / 255.0, 1.0);',
      '}'].join('\n');
    function shader(type, text) {
      var s = g.createShader(type);
      g.shaderSource(s, text);
      g.compileShader(s);
      return s;
    }
    var program = g.createProgram();
    g.attachShader(program, shader(g.VERTEX_SHADER, vertex));
    g.attachShader(program, shader(g.FRAGMENT_SHADER, fragment));
    g.bindAttribLocation(program, 0, 'corner');
    g.linkProgram(program);
    if (!g.getProgramParameter(program, g.LINK_STATUS)) return null;
    g.useProgram(program);
    var u = {};
    ['indexes', 'colours', 'text', 'size', 'src', 'k', 'direct', 'flip'].forEach(function (n) {
      u[n] = g.getUniformLocation(program, n);
    });
    g.bindBuffer(g.ARRAY_BUFFER, g.createBuffer());
    g.bufferData(g.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), g.STATIC_DRAW);
    g.enableVertexAttribArray(0);
    g.vertexAttribPointer(0, 2, g.FLOAT, false, 0, 0);
    g.pixelStorei(g.UNPACK_ALIGNMENT, 1);
    function texture(unit, format, width, height) {
      var t = g.createTexture();
      g.activeTexture(g.TEXTURE0 + unit);
      g.bindTexture(g.TEXTURE_2D, t);
      [g.TEXTURE_MIN_FILTER, g.TEXTURE_MAG_FILTER].forEach(function (p) { g.texParameteri(g.TEXTURE_2D, p, g.NEAREST); });
      [g.TEXTURE_WRAP_S, g.TEXTURE_WRAP_T].forEach(function (p) { g.texParameteri(g.TEXTURE_2D, p, g.CLAMP_TO_EDGE); });
      g.texImage2D(g.TEXTURE_2D, 0, format, width, height, 0, format, g.UNSIGNED_BYTE, null);
      return t;
    }
    var indexes = texture(0, g.LUMINANCE, 320, 200);
    var colours = texture(1, g.RGBA, 256, 1);
    var text = texture(2, g.RGBA, 1, 1);
    var textSize = [1, 1];
    g.uniform1i(u.indexes, 0);
    g.uniform1i(u.colours, 1);
    g.uniform1i(u.text, 2);

    var crt = crtProgram(g, shader);
    if (!crt) return null;
    g.useProgram(program);
    var target = null;  // the 320 x 200 framebuffer refreshPixels reads
    canvas.addEventListener('webglcontextlost', function (e) {
      e.preventDefault();
      loseGl();
    });
    // band: the view rows [top, bottom) to draw, the others kept (the
    // drawing buffer is preserved); null: all of them.
    function scissor(height, band) {
      if (!band) {
        g.disable(g.SCISSOR_TEST);
        return;
      }
      g.enable(g.SCISSOR_TEST);
      g.scissor(0, height - band[1], 16384, Math.max(0, band[1] - band[0]));
    }
    function drawTo(width, height, direct, flip, band) {
      scissor(height, band || null);
      g.useProgram(program);
      var sw = direct ? textSize[0] : 320, sh = direct ? textSize[1] : 200;
      g.viewport(0, 0, width, height);
      g.uniform2f(u.size, width, height);
      g.uniform2f(u.src, sw, sh);
      g.uniform2f(u.k, Math.max(1, Math.floor(width / sw)), Math.max(1, Math.floor(height / sh)));
      g.uniform1f(u.direct, direct ? 1 : 0);
      g.uniform1f(u.flip, flip ? 1 : 0);
      g.drawArrays(g.TRIANGLE_STRIP, 0, 4);
    }
    return {
      upload: function (frame, firstRow, rows) {
        if (frame.coloursChanged) {
          g.activeTexture(g.TEXTURE1);
          g.texSubImage2D(g.TEXTURE_2D, 0, 0, 0, 256, 1, g.RGBA, g.UNSIGNED_BYTE, frame.colours);
        }
        if (rows > 0) {
          crt.upload(frame, firstRow, rows);
          g.activeTexture(g.TEXTURE0);
          g.texSubImage2D(g.TEXTURE_2D, 0, 0, firstRow, 320, rows, g.LUMINANCE, g.UNSIGNED_BYTE,
            frame.indexes.subarray(firstRow * 320, (firstRow + rows) * 320));
        }
      },
      uploadText: function (from) {
        g.activeTexture(g.TEXTURE2);
        g.texImage2D(g.TEXTURE_2D, 0, g.RGBA, g.RGBA, g.UNSIGNED_BYTE, from);
        textSize = [from.width, from.height];
      },
      draw: function (width, height, direct, band) { drawTo(width, height, direct, false, band); },
      drawCrt: function (width, height, firstRow, rows) {
        scissor(height, rows === undefined ? null : crt.band(height, firstRow, rows));
        crt.draw(width, height, false);
      },
      // What the view shows, top row first.
      shown: function (width, height) {
        var pixels = new Uint8Array(width * height * 4), row = width * 4;
        g.readPixels(0, 0, width, height, g.RGBA, g.UNSIGNED_BYTE, pixels);
        var flipped = new Uint8Array(pixels.length);
        for (var y = 0; y < height; y++) flipped.set(pixels.subarray((height - 1 - y) * row, (height - y) * row), y * row);
        return flipped;
      },
      // What a draw at width x height gives, top row first (the view's
      // own drawing buffer is read in the task that drew it).
      read: function (width, height, direct, offscreen) {
        scissor(height, null);
        if (offscreen) {
          if (!target) {
            target = { frame: g.createFramebuffer(), colour: texture(3, g.RGBA, width, height) };
            g.bindFramebuffer(g.FRAMEBUFFER, target.frame);
            g.framebufferTexture2D(g.FRAMEBUFFER, g.COLOR_ATTACHMENT0, g.TEXTURE_2D, target.colour, 0);
          }
          g.bindFramebuffer(g.FRAMEBUFFER, target.frame);
          drawTo(width, height, direct, true);
        } else {
          drawTo(width, height, direct, true);
        }
        var pixels = new Uint8Array(width * height * 4);
        g.readPixels(0, 0, width, height, g.RGBA, g.UNSIGNED_BYTE, pixels);
        g.bindFramebuffer(g.FRAMEBUFFER, null);
        if (!offscreen) drawTo(width, height, direct, false);
        return pixels;
      },
    };
  }

  // The browser draws WebGL on the CPU (SwiftShader, llvmpipe), as with no
  // GPU or a GPU it will not use.
  function softwareGl() {
    var probe = document.createElement('canvas').getContext('webgl2');
    if (!probe) return true;
    var named = probe.getExtension('WEBGL_debug_renderer_info');
    var renderer = String(probe.getParameter(named ? named.UNMASKED_RENDERER_WEBGL : probe.RENDERER));
    var lose = probe.getExtension('WEBGL_lose_context');
    if (lose) lose.loseContext();
    return /swiftshader|llvmpipe|softpipe|software/i.test(renderer);
  }

  // The monitor's look in WebGL 2, from the same model as crt_look.h: per
  // output column a spot across of four source columns' light (Gaussian);
  // per output row the beam lines that reach it and what a spot of drive v
  // gives it, v (a + b v + c v^2), worked out here once per height into a
  // float texture (row, a, b, c per line, as crt_look's resize does); then
  // the aperture grille and sRGB out, through the same 4096 steps.
  function crtScan(height) {
    if (height >= 800) {
      var k = Math.floor(height / 400), top = Math.floor((height - 400 * k) / 2);
      return { lines: 400, pitch: k, firstCentre: top + (k % 2 ? k / 2 : k / 2 - 0.5) };
    }
    var pitch = Math.max(height, 1) / 200;
    return { lines: 200, pitch: pitch, firstCentre: pitch / 2 };
  }
  function spotLight(from, to, w) {
    var sum = 0;
    for (var i = 0; i < 16; i++) sum += Math.exp(-Math.pow(Math.abs((from + (to - from) * (i + 0.5) / 16) / w), crtSpot.power));
    return sum * (to - from) / 16;
  }
  // Per output row, the lines reaching it: [[source row, a, b, c], ...].
  function crtRows(height) {
    var f = Math.fround, scan = crtScan(height), perRow = [];
    for (var y = 0; y < height; y++) perRow.push([]);
    var linesARow = scan.lines / 200, extent = 1.6 * scan.pitch * crtSpot.bright;
    for (var line = 0; line < scan.lines; line++) {
      var r = Math.floor(line / linesARow), centre = scan.firstCentre + line * scan.pitch;
      var y0 = Math.floor(centre - extent), y1 = Math.ceil(centre + extent), n = y1 - y0, at = [];
      for (var level = 0; level < 3; level++) {
        var spot = scan.pitch * (crtSpot.dark + (crtSpot.bright - crtSpot.dark) * level / 2), total = 0, row = [];
        for (var i = 0; i < n; i++) {
          var top = y0 + i;
          row.push(spotLight(Math.max(top, centre - extent) - centre, Math.min(top + 1, centre + extent) - centre, spot));
          total += row[i];
        }
        at.push(row.map(function (v) { return v * scan.pitch / total; }));
      }
      for (var j = 0; j < n; j++) {
        var yy = y0 + j;
        if (yy < 0 || yy >= height) continue;
        var w0 = at[0][j], wh = at[1][j], w1 = at[2][j];
        var add = [r, f(w0), f(-3 * w0 + 4 * wh - w1), f(2 * w0 - 4 * wh + 2 * w1)];
        if (add[1] === 0 && add[2] === 0 && add[3] === 0) continue;
        var list = perRow[yy], last = list[list.length - 1];
        if (last && last[0] === r) for (var q = 1; q < 4; q++) last[q] = f(last[q] + add[q]);
        else list.push(add);
      }
    }
    return perRow;
  }
  function crtProgram(g, shader) {
    var vertex = '#version 300 es\nin vec2 corner; void main() { gl_Position = vec4(corner, 0.0, 1.0); }';
    var fragment = ['#version 300 es', 'precision highp float; precision highp int;',
      'uniform highp usampler2D indexes; uniform sampler2D colours; uniform sampler2D reaches;',
      'uniform vec2 size; uniform int most; uniform float flip;',
      'out vec4 colour;',
      'vec3 linear(int c, int r) {',
      '  uint i = texelFetch(indexes, ivec2(clamp(c, 0, 319), r), 0).r;',
      '  return pow(texelFetch(colours, ivec2(int(i), 0), 0).rgb, vec3(2.4));',
      '}',
      'vec3 srgb(vec3 v) { return mix(12.92 * v, 1.055 * pow(v, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), v)); }',
      'void main() {',
      '  int x = int(gl_FragCoord.x);',
      '  int y = flip > 0.5 ? int(gl_FragCoord.y) : int(size.y) - 1 - int(gl_FragCoord.y);',
      '  float u = (float(x) + 0.5) * 320.0 / size.x - 0.5;',
      '  int base = int(floor(u)) - 1;',
      '  float w[4]; float total = 0.0;',
      '  for (int t = 0; t < 4; t++) { float d = (u - float(base + t)) / ' + crtSpot.across.toFixed(2) + '; w[t] = exp(-0.5 * d * d); total += w[t]; }',
      '  vec3 sum = vec3(0.0);',
      '  for (int s = 0; s < 64; s++) {',
      '    if (s >= most) break;',
      '    vec4 reach = texelFetch(reaches, ivec2(s, y), 0);',
      '    if (reach.x < 0.0) break;',
      '    int r = int(reach.x);',
      '    vec3 v = vec3(0.0);',
      '    for (int t = 0; t < 4; t++) v += (w[t] / total) * linear(base + t, r);',
      '    sum += v * (reach.y + v * (reach.z + v * reach.w));',
      '  }',
      '  sum = max(sum, vec3(0.0));',
      '  vec3 own = min(' + (crtSpot.period / (1 + 2 * crtSpot.grilleDark)).toFixed(6) + ' * sum, vec3(1.0));',
      '  vec3 other = min(1.5 * sum - 0.5 * own, vec3(1.0));',
      '  int stripe = x - 3 * (x / 3);',
      '  vec3 light = vec3(stripe == 0 ? own.r : other.r, stripe == 1 ? own.g : other.g, stripe == 2 ? own.b : other.b);',
      '  vec3 steps = floor(light * 4096.0 + 0.5) / 4096.0;',
      '  colour = vec4(floor(255.0 * srgb(steps) + 0.5) / 255.0, 1.0);',
      '}'].join('\n');
    var program = g.createProgram();
    g.attachShader(program, shader(g.VERTEX_SHADER, vertex));
    g.attachShader(program, shader(g.FRAGMENT_SHADER, fragment));
    g.bindAttribLocation(program, 0, 'corner');
    g.linkProgram(program);
    if (!g.getProgramParameter(program, g.LINK_STATUS)) return null;
    var u = {};
    ['indexes', 'colours', 'reaches', 'size', 'most', 'flip'].forEach(function (n) { u[n] = g.getUniformLocation(program, n); });
    // The refresh's indexes again as an integer texture (unit 4), so the
    // look reads them exactly.
    var indexes = g.createTexture();
    g.activeTexture(g.TEXTURE4);
    g.bindTexture(g.TEXTURE_2D, indexes);
    g.texParameteri(g.TEXTURE_2D, g.TEXTURE_MIN_FILTER, g.NEAREST);
    g.texParameteri(g.TEXTURE_2D, g.TEXTURE_MAG_FILTER, g.NEAREST);
    g.texImage2D(g.TEXTURE_2D, 0, g.R8UI, 320, 200, 0, g.RED_INTEGER, g.UNSIGNED_BYTE, null);
    var reaches = g.createTexture();
    g.activeTexture(g.TEXTURE5);
    g.bindTexture(g.TEXTURE_2D, reaches);
    g.texParameteri(g.TEXTURE_2D, g.TEXTURE_MIN_FILTER, g.NEAREST);
    g.texParameteri(g.TEXTURE_2D, g.TEXTURE_MAG_FILTER, g.NEAREST);
    var laidOut = 0, most = 0, reached = null;  // reached[r]: the output rows source row r's spots reach
    g.useProgram(program);
    g.uniform1i(u.indexes, 4);
    g.uniform1i(u.colours, 1);
    g.uniform1i(u.reaches, 5);
    return {
      upload: function (frame, firstRow, rows) {
        g.activeTexture(g.TEXTURE4);
        g.texSubImage2D(g.TEXTURE_2D, 0, 0, firstRow, 320, rows, g.RED_INTEGER, g.UNSIGNED_BYTE,
          frame.indexes.subarray(firstRow * 320, (firstRow + rows) * 320));
      },
      // The output rows the spots of source rows [firstRow, firstRow + rows) reach.
      band: function (height, firstRow, rows) {
        if (laidOut !== height) return null;
        var top = height, bottom = 0;
        for (var r = firstRow; r < firstRow + rows; r++) {
          top = Math.min(top, reached[r][0]);
          bottom = Math.max(bottom, reached[r][1]);
        }
        return top < bottom ? [top, bottom] : [0, 0];
      },
      draw: function (width, height, flip) {
        g.useProgram(program);
        if (laidOut !== height) {
          var perRow = crtRows(height);
          reached = [];
          for (var r = 0; r < 200; r++) reached.push([height, 0]);
          perRow.forEach(function (list, y) {
            list.slice(0, 64).forEach(function (reach) {
              reached[reach[0]][0] = Math.min(reached[reach[0]][0], y);
              reached[reach[0]][1] = Math.max(reached[reach[0]][1], y + 1);
            });
          });
          most = Math.min(64, perRow.reduce(function (m, l) { return Math.max(m, l.length); }, 1));
          var table = new Float32Array(most * height * 4).fill(-1);
          perRow.forEach(function (list, y) {
            list.slice(0, most).forEach(function (reach, s) { table.set(reach, (y * most + s) * 4); });
          });
          g.activeTexture(g.TEXTURE5);
          g.texImage2D(g.TEXTURE_2D, 0, g.RGBA32F, most, height, 0, g.RGBA, g.FLOAT, table);
          laidOut = height;
        }
        g.viewport(0, 0, width, height);
        g.uniform2f(u.size, width, height);
        g.uniform1i(u.most, most);
        g.uniform1f(u.flip, flip ? 1 : 0);
        g.drawArrays(g.TRIANGLE_STRIP, 0, 4);
      },
    };
  }

  var ratio = 0;
  var box = [0, 0, 1, 1];  // the picture in CSS pixels: left, top, width, height
  var drawn = false;       // the view shows something (a refresh or the text screen)
  var ratioQuery = null;   // the media query that notices the pixel ratio change
  function layout() {
    ratio = window.devicePixelRatio || 1;
    var rect = pictureRect(Math.round(stage.clientWidth * ratio), Math.round(stage.clientHeight * ratio));
    if (view.width !== rect.w || view.height !== rect.h) {
      view.width = rect.w;
      view.height = rect.h;
    }
    box = [rect.x / ratio, rect.y / ratio, rect.w / ratio, rect.h / ratio];
    view.style.left = box[0] + 'px';
    view.style.top = box[1] + 'px';
    view.style.width = box[2] + 'px';
    view.style.height = box[3] + 'px';
    if (rows.textContent) placeRows();
    if (drawn) draw();
    placeControls();
    // A change of devicePixelRatio (zoom, another screen) lays out again:
    // one query, for the ratio laid out last.
    if (!ratioQuery || ratioQuery.ratio !== ratio) {
      if (ratioQuery) ratioQuery.list.removeEventListener('change', layout);
      ratioQuery = { ratio: ratio, list: window.matchMedia('(resolution: ' + ratio + 'dppx)') };
      ratioQuery.list.addEventListener('change', layout);
    }
  }

  // The controls go in the bar right of or below the picture when it has
  // room for them; else they are over the picture, shown only for a while
  // after the pointer moves or touches the page, while one of them has the
  // focus, or once the intro has ended (the exit screen's lower rows are
  // empty).
  var pointerTimer = 0;
  function placeControls() {
    var margin = 8;
    var right = stage.clientWidth - box[0] - box[2], below = stage.clientHeight - box[1] - box[3];
    var fits = controls.offsetWidth + 2 * margin <= right || controls.offsetHeight + 2 * margin <= below;
    stage.classList.toggle('over', !fits);
  }
  function showControls() {
    stage.classList.add('pointer');
    clearTimeout(pointerTimer);
    pointerTimer = setTimeout(function () { stage.classList.remove('pointer'); }, 2500);
  }
  stage.addEventListener('pointermove', showControls);
  stage.addEventListener('pointerdown', showControls);

  // The rows of the text screen over its picture, 80 columns by 25 rows
  // (measured only once there is text: it costs a layout of the page).
  function placeRows() {
    var line = box[3] / 25;
    rows.style.left = box[0] + 'px';
    rows.style.top = box[1] + 'px';
    rows.style.fontSize = line + 'px';
    rows.style.lineHeight = line + 'px';
    rows.style.transform = 'none';
    var probe = document.createElement('span');
    probe.textContent = '0'.repeat(80);
    rows.appendChild(probe);
    var measured = probe.getBoundingClientRect().width;
    rows.removeChild(probe);
    if (measured > 0) rows.style.transform = 'scaleX(' + box[2] / measured + ')';
  }
  window.addEventListener('resize', layout);

  // Where the page may not go full screen (a frame without
  // allow="fullscreen") there is no button for it.
  fullscreen.hidden = !document.fullscreenEnabled;
  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(function () {});
    else if (document.fullscreenEnabled && stage.requestFullscreen) stage.requestFullscreen().catch(function () {});
  }
  fullscreen.addEventListener('click', function () {
    toggleFullscreen();
    fullscreen.blur();
  });

  function modifiers(e) {
    return (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) | (e.metaKey ? 8 : 0);
  }
  document.addEventListener('keydown', function (e) {
    // An IME's or a phone keyboard's keys ("Process", "Unidentified") are
    // keys too, composing or not: the program makes a key of them.
    if (info.state === 'loading' || info.state === 'error') return;
    Module.stringToUTF8(e.key, Module._web_key_name(), 64);
    var meaning = Module._web_key_down(modifiers(e), e.repeat ? 1 : 0);
    if (meaning === 2) toggleFullscreen();
    if (meaning === 3 && !e.repeat) toggleLook();
    if (meaning !== 0) e.preventDefault();
  });
  // A phone has no keyboard: a tap on the picture is a key. A mouse click
  // is not (in a frame of another page it gives the page the keyboard).
  stage.addEventListener('pointerdown', function (e) {
    if (e.pointerType === 'mouse' || e.target.closest('button') || e.target === rows) return;
    if (Module._web_tap() === 1) e.preventDefault();
  });

  // The page calls the program's exports directly while it sleeps: ccall
  // would take a call made then for one that went asynchronous.

  // What the imports call (platform/displays/web/web_imports.js).
  Module.webPage = {
    waitFrame: function (resume) {
      endWork();
      wake = resume;
      window.requestAnimationFrame(onFrame);
    },
    frameMs: function () { return frameTime; },
    takeHidden: function () {
      var hidden = wasHidden;
      wasHidden = false;
      return hidden;
    },
    present: function (frame, refresh, firstRow, rows) {
      var start = performance.now();
      lastFrame = frame;
      if (gl && (rows > 0 || frame.coloursChanged)) gl.upload(frame, firstRow, rows);
      if (rows > 0) {
        if (!gl) putRows(frame, firstRow, rows);
        var band = source === refreshCanvas && drawn;
        source = refreshCanvas;
        drawn = true;
        if (band) draw(firstRow, rows);
        else draw();
      } else if (source !== refreshCanvas) {
        source = refreshCanvas;
        draw();
      }
      info.refresh = refresh;
      info.frames.push([frameTime, refresh]);
      if (info.frames.length > 20000) info.frames.splice(0, 10000);
      if (info.firstFrameMs === null) info.firstFrameMs = performance.now();
      drawTime += performance.now() - start;
    },
    mode: function (mode) {
      info.state = mode === 3 ? 'text' : 'graphics';
      if (mode !== 3) {
        rows.textContent = '';
        again.hidden = true;
      }
    },
    showText: function (rgba, width, height, text) {
      if (textCanvas.width !== width || textCanvas.height !== height) {
        textCanvas.width = width;
        textCanvas.height = height;
      }
      textContext.putImageData(new ImageData(new Uint8ClampedArray(rgba), width, height), 0, 0);
      if (gl) gl.uploadText(textCanvas);
      source = textCanvas;
      rows.textContent = text;
      placeRows();
      drawn = true;
      draw();
    },
    print: function (text) {
      info.printed += text;
      console.log(text);
    },
    held: function (refresh) { info.held = refresh; },
  };

  function play() {
    if (!virtualSpeed) frameTime = performance.now();
    info.state = 'graphics';
    info.status = null;
    info.plays += 1;
    again.hidden = true;
    stage.classList.remove('ended');
    placeControls();
    Module.ccall('web_play', 'number', [], [], { async: true }).then(function (status) {
      endWork();
      info.status = status;
      info.state = 'ended';
      again.hidden = false;
      stage.classList.add('ended');
      placeControls();
      again.focus({ preventScroll: true });
    }, function (error) {
      endWork();
      info.state = 'ended';
      console.error('The intro stopped: ' + error);
    });
  }
  again.addEventListener('click', function () {
    again.blur();
    play();
  });

  // A problem with the ad file, before the program reads it: its line as
  // `bbs-intro-ad check` would print one about the file.
  function adProblem(name, what) {
    var e = new Error(what);
    e.adLine = name + ': error: ' + what;
    return e;
  }

  // The page's own folder: its address up to the last '/'.
  function pageFolder() {
    var here = new URL(window.location.href);
    here.search = '';
    here.hash = '';
    return new URL('./', here);
  }

  // The bytes of a packed ad file of the page's own folder, at most `limit`
  // of them (the program's space): { name, bytes, size, exact }, or null
  // when `optional` and the server has no such file.
  function fetchAd(name, optional, limit) {
    // A page opened from disk has no origin of its own ("null") to hold a
    // file to: it reads none.
    if (window.location.protocol !== 'http:' && window.location.protocol !== 'https:')
      return Promise.reject(adProblem(name, 'cannot be read: the page was opened from disk, not from a site'));
    var folder = pageFolder();
    var url = new URL(name, folder);
    if (url.origin !== window.location.origin || url.href !== folder.href + name)
      return Promise.reject(adProblem(name, 'not a file of the page\'s own folder'));
    return fetch(url.href, { mode: 'same-origin', credentials: 'same-origin', redirect: 'error' })
      .catch(function (error) {
        throw adProblem(name, 'cannot be read: ' + error.message);
      })
      .then(function (response) {
        // No ad beside the page: the built-in one (the answer read, a little
        // of it, so that the request ends).
        if (optional && response.status === 404) return readLimited(response, 4096).then(function () { return null; });
        if (!response.ok) throw adProblem(name, 'cannot be read: ' + response.status + ' ' + response.statusText);
        if (new URL(response.url).origin !== window.location.origin)
          throw adProblem(name, 'not a file of the page\'s own folder');
        return readLimited(response, limit).then(function (got) {
          got.name = name;
          return got;
        }, function (error) {
          throw adProblem(name, 'cannot be read: ' + error.message);
        });
      });
  }

  // A response's body, stopped once it passes `limit` bytes (a file that
  // long is refused, and not read to its end); its length as the server
  // gives it when that is the file's.
  function readLimited(response, limit) {
    var told = response.headers.get('content-length');
    var exact = told !== null && !response.headers.get('content-encoding') && /^[0-9]+$/.test(told);
    if (!response.body) return Promise.resolve({ bytes: new Uint8Array(0), size: 0, exact: true });
    if (exact && Number(told) > limit) {
      return response.body.cancel().then(function () {
        return { bytes: new Uint8Array(0), size: Number(told), exact: true };
      });
    }
    var reader = response.body.getReader();
    var chunks = [];
    var total = 0;
    function next() {
      return reader.read().then(function (part) {
        if (part.done) {
          var bytes = new Uint8Array(total);
          var at = 0;
          chunks.forEach(function (c) { bytes.set(c, at); at += c.length; });
          return { bytes: bytes, size: total, exact: true };
        }
        total += part.value.length;
        if (total > limit) {
          return reader.cancel().then(function () {
            return { bytes: new Uint8Array(0), size: total, exact: false };
          });
        }
        chunks.push(part.value);
        return next();
      });
    }
    return next();
  }

  // The ad inside the page: base64 in <script id="packed-ad"
  // type="application/octet-stream">, data only.
  function embeddedAd(limit) {
    var element = document.getElementById('packed-ad');
    var name = 'the page\'s ad';
    if (!element || element.type !== 'application/octet-stream') return null;
    var text = element.textContent.replace(/\s+/g, '');
    if (!text) return null;
    var size = Math.floor(text.length * 3 / 4);
    if (size > limit) return { name: name, bytes: new Uint8Array(0), size: size, exact: false };
    if (!/^[A-Za-z0-9+/]*={0,2}$/.test(text) || text.length % 4 !== 0)
      throw adProblem(name, 'not base64 (the page is damaged)');
    var binary = atob(text);
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return { name: name, bytes: bytes, size: bytes.length, exact: true };
  }

  // Where the page's ad comes from: a promise of { name, bytes, size,
  // exact }, or of null for the built-in ad. The largest packed ad there
  // can be is 130,783 bytes (ad_pack.h); the program's space for it is
  // that, and it refuses a longer one itself too.
  function findAd() {
    var limit = 130783;
    // A name the address gives for the ad: a plain file name of the page's
    // own folder (letters, digits, '.', '_', '-', not starting with '.'), so
    // no scheme, no other host, no folder and no '..'.
    var adName = /^[A-Za-z0-9_-][A-Za-z0-9._-]{0,99}$/;
    var named = params.getAll('ad');
    try {
      if (named.length > 1) throw adProblem(named.join(', '), 'one ad only in the page\'s address');
      if (named.length === 1) {
        if (!adName.test(named[0]))
          throw adProblem(named[0], 'not a file of the page\'s own folder (give a plain file name, such as myboard.bin)');
        return fetchAd(named[0], false, limit);
      }
      var inside = embeddedAd(limit);
      if (inside) return Promise.resolve(inside);
    } catch (error) {
      return Promise.reject(error);
    }
    // A page opened from disk reads no file beside it: the built-in ad.
    if (window.location.protocol !== 'http:' && window.location.protocol !== 'https:') return Promise.resolve(null);
    return fetchAd('ad.bin', true, limit);
  }

  // Hands the ad to the program, which checks it and puts it in place:
  // true when it plays. The page is titled with its board's name and its
  // details are its exit screen, all set as text.
  function useAd(got) {
    var length = Math.min(got.bytes.length, Module._web_ad_space_size());
    Module.HEAPU8.set(got.bytes.subarray(0, length), Module._web_ad_space());
    Module.stringToUTF8(got.name, Module._web_ad_name(), 256);
    var ok = Module._web_use_ad(length, got.size, got.exact ? 1 : 0) === 1;
    var lines = Module.UTF8ToString(Module._web_ad_lines());
    if (lines) console.log(lines.trimEnd());
    if (!ok) {
      failAd(lines.trimEnd());
      return false;
    }
    var board = Module.UTF8ToString(Module._web_ad_board());
    document.title = board;
    view.setAttribute('aria-label', 'The ' + board + ' intro');
    document.querySelector('#failure .details').textContent =
      Module.UTF8ToString(Module._web_ad_details()).replace(/\n+$/, '');
    return true;
  }

  // The program cannot be loaded (index.wasm missing, empty, cut short):
  // the page says so in a line, and shows the board's details as text.
  function fail(reason) {
    if (info.state !== 'loading') return;
    console.error('The intro could not be loaded: ' + reason);
    info.state = 'error';
    info.error = String(reason);
    stage.hidden = true;
    document.getElementById('failure-reason').textContent =
      'The intro cannot play here: its program could not be loaded.';
    document.getElementById('failure').hidden = false;
  }
  Module.onAbort = fail;

  // The ad cannot be played: the same line, what is wrong with the ad as
  // `bbs-intro-ad check` says it, and no details (they would be another
  // board's).
  function failAd(lines) {
    if (info.state !== 'loading') return;
    console.error('The intro\'s ad could not be played: ' + lines);
    info.state = 'error';
    info.error = lines;
    stage.hidden = true;
    document.getElementById('failure-reason').textContent =
      'The intro cannot play here: its ad could not be read.';
    var shown = document.getElementById('failure-lines');
    shown.textContent = lines;
    shown.hidden = false;
    document.querySelector('#failure .details').hidden = true;
    document.getElementById('failure').hidden = false;
  }

  // The served page (index.html) began compiling the program already.
  if (Module.compiling) {
    Module.instantiateWasm = function (imports, receive) {
      Module.compiling.then(function (compiled) {
        return WebAssembly.instantiate(compiled, imports).then(function (instance) {
          receive(instance, compiled);
        });
      }).catch(fail);
      return {};
    };
  }

  Module.onRuntimeInitialized = function () {
    adBytes.then(function (found) {
      if (found.failed) {
        failAd(found.failed.adLine || String(found.failed));
        return;
      }
      if (found.ad && !useAd(found.ad)) return;
      if (firstHold > 0) info.hold(firstHold);
      layout();
      play();
    });
  };
})();
