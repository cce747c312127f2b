// A caller's web terminal, for the door's tests: a connection (TCP, or a
// socket handed down as a file descriptor) whose every byte goes, decoded
// from code page 437 as web BBS terminals decode it, into an @xterm/headless
// terminal of a given size; the terminal's own answers (cursor position
// reports, device attributes) go back on the connection. At given times it
// types a key or hangs up, and it prints the screen as JSON: at given times,
// each at a quiet moment, and once the connection has closed.
//
//   node caller.mjs (--connect HOST:PORT | --fd N) [--size COLSxROWS]
//        [--snap-at MS]... [--key-at MS] [--key TEXT] [--hangup-at MS] [--quiet MS]
//
// Times are milliseconds from the first byte received (the door's start).
// Standard output has one JSON object a line:
//   {"snapshot": "at 3000" | "end", "taken": MS, "cursor": [column, row],
//    "rows": ["..."], "fg": [[...]], "bg": [[...]]}
//     rows: per row a string of one character a cell; fg and bg: per cell a
//     palette index 0-15 (bold with fg < 8 counts as fg + 8, as BBS
//     terminals show bold), -1 the default colour, -2 a colour beyond the 16;
//     the cursor from 1, as CSI row;column H counts;
//   {"end": true, "received": N, "ff_bytes": N, "sent": N, "hung_up": bool}
// Exit status 0, or 2 for bad usage or a connection that failed.
import net from 'node:net';
import xterm from '@xterm/headless';

const { Terminal } = xterm;

// Code page 437, byte by byte. 00h-1Fh stay the controls they are (the
// terminal must see ESC, CR, LF, BS); DOS shows their glyphs only when they
// are stored into video memory, which a caller's terminal never is.
// prettier-ignore
const cp437 = [
  '\x00', '\x01', '\x02', '\x03', '\x04', '\x05', '\x06', '\x07', '\x08', '\x09', '\x0a', '\x0b', '\x0c', '\x0d', '\x0e', '\x0f',
  '\x10', '\x11', '\x12', '\x13', '\x14', '\x15', '\x16', '\x17', '\x18', '\x19', '\x1a', '\x1b', '\x1c', '\x1d', '\x1e', '\x1f',
  ' ', '!', '"', '#', '$', '%', '&', "'", '(', ')', '*', '+', ',', '-', '.', '/',
  '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', ':', ';', '<', '=', '>', '?',
  '@', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O',
  'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '[', '\\', ']', '^', '_',
  '`', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',
  'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '{', '|', '}', '~', '\u2302',
  '\u00c7', '\u00fc', '\u00e9', '\u00e2', '\u00e4', '\u00e0', '\u00e5', '\u00e7', '\u00ea', '\u00eb', '\u00e8', '\u00ef', '\u00ee', '\u00ec', '\u00c4', '\u00c5',
  '\u00c9', '\u00e6', '\u00c6', '\u00f4', '\u00f6', '\u00f2', '\u00fb', '\u00f9', '\u00ff', '\u00d6', '\u00dc', '\u00a2', '\u00a3', '\u00a5', '\u20a7', '\u0192',
  '\u00e1', '\u00ed', '\u00f3', '\u00fa', '\u00f1', '\u00d1', '\u00aa', '\u00ba', '\u00bf', '\u2310', '\u00ac', '\u00bd', '\u00bc', '\u00a1', '\u00ab', '\u00bb',
  '\u2591', '\u2592', '\u2593', '\u2502', '\u2524', '\u2561', '\u2562', '\u2556', '\u2555', '\u2563', '\u2551', '\u2557', '\u255d', '\u255c', '\u255b', '\u2510',
  '\u2514', '\u2534', '\u252c', '\u251c', '\u2500', '\u253c', '\u255e', '\u255f', '\u255a', '\u2554', '\u2569', '\u2566', '\u2560', '\u2550', '\u256c', '\u2567',
  '\u2568', '\u2564', '\u2565', '\u2559', '\u2558', '\u2552', '\u2553', '\u256b', '\u256a', '\u2518', '\u250c', '\u2588', '\u2584', '\u258c', '\u2590', '\u2580',
  '\u03b1', '\u00df', '\u0393', '\u03c0', '\u03a3', '\u03c3', '\u00b5', '\u03c4', '\u03a6', '\u0398', '\u03a9', '\u03b4', '\u221e', '\u03c6', '\u03b5', '\u2229',
  '\u2261', '\u00b1', '\u2265', '\u2264', '\u2320', '\u2321', '\u00f7', '\u2248', '\u00b0', '\u2219', '\u00b7', '\u221a', '\u207f', '\u00b2', '\u25a0', '\u00a0',
];
if (cp437.length !== 256) throw new Error(`the code page 437 table has ${cp437.length} entries`);

function usage(message) {
  process.stderr.write(`caller: ${message}\n`);
  process.exit(2);
}

// The command line.
const options = { size: [80, 25], snaps: [], key: 'x', keyAt: null, hangupAt: null, quiet: 5 };
const args = process.argv.slice(2);
for (let i = 0; i < args.length; i++) {
  const value = () => (i + 1 < args.length ? args[++i] : usage(`${args[i]} needs a value`));
  const number = () => {
    const v = Number(value());
    if (!Number.isFinite(v) || v < 0) usage(`${args[i - 1]}: not a number of milliseconds`);
    return v;
  };
  switch (args[i]) {
    case '--connect': {
      const m = /^(.+):(\d+)$/.exec(value());
      if (!m) usage('--connect HOST:PORT');
      options.connect = { host: m[1], port: Number(m[2]) };
      break;
    }
    case '--fd': options.fd = Number(value()); break;
    case '--size': {
      const m = /^(\d+)x(\d+)$/.exec(value());
      if (!m) usage('--size COLSxROWS');
      options.size = [Number(m[1]), Number(m[2])];
      break;
    }
    case '--snap-at': options.snaps.push(number()); break;
    case '--key-at': options.keyAt = number(); break;
    case '--key': options.key = value(); break;
    case '--hangup-at': options.hangupAt = number(); break;
    case '--quiet': options.quiet = number(); break;
    default: usage(`unknown argument ${args[i]}`);
  }
}
if (!options.connect === (options.fd === undefined)) usage('one of --connect HOST:PORT and --fd N');

const [cols, rows] = options.size;
// No scrollback: the buffer is the screen. CSI 18t stays unanswered, as in
// xterm.js by default; the door finds the size by CSI 6n.
const term = new Terminal({ cols, rows, scrollback: 0, allowProposedApi: true });

const socket = options.connect ? net.connect(options.connect) : new net.Socket({ fd: options.fd, readable: true, writable: true });
socket.on('error', (e) => {
  // A connection reset after we hung up, or a door that vanished, is an end
  // like any other; failing to connect at all is not.
  if (!started) usage(`connection: ${e.message}`);
});

let started = null;     // when the first byte came
let lastData = 0;       // when the last bytes came
let pending = 0;        // writes the terminal has not parsed yet
let received = 0;
let ffBytes = 0;
let sent = 0;
let hungUp = false;
let closed = false;

// The terminal's answers go back to the door, one byte a character.
const answer = (text) => {
  if (closed || hungUp) return;
  const bytes = Buffer.from(text, 'latin1');
  sent += bytes.length;
  socket.write(bytes);
};
term.onData(answer);
term.onBinary(answer);

socket.on('data', (chunk) => {
  const now = performance.now();
  if (started === null) {
    started = now;
    schedule();
  }
  lastData = now;
  received += chunk.length;
  let text = '';
  for (const b of chunk) {
    if (b === 0xff) ffBytes++;
    text += cp437[b];
  }
  pending++;
  term.write(text, () => pending--);
});

// Per cell of the screen: its character and colours (see the top).
function colour(cell, fg) {
  if (fg ? cell.isFgDefault() : cell.isBgDefault()) return -1;
  if (!(fg ? cell.isFgPalette() : cell.isBgPalette())) return -2;
  const index = fg ? cell.getFgColor() : cell.getBgColor();
  if (index > 15) return -2;
  return fg && cell.isBold() && index < 8 ? index + 8 : index;
}

function snapshot(name) {
  const buffer = term.buffer.active;
  const out = { snapshot: name, taken: Math.round(performance.now() - (started ?? performance.now())), cursor: [buffer.cursorX + 1, buffer.cursorY + 1], rows: [], fg: [], bg: [] };
  const cell = buffer.getNullCell();
  for (let y = 0; y < rows; y++) {
    const line = buffer.getLine(buffer.baseY + y);
    let text = '';
    const fg = [];
    const bg = [];
    for (let x = 0; x < cols; x++) {
      line.getCell(x, cell);
      text += cell.getChars() || ' ';
      // Inverse video shows the colours swapped.
      const [f, b] = [colour(cell, true), colour(cell, false)];
      fg.push(cell.isInverse() ? b : f);
      bg.push(cell.isInverse() ? f : b);
    }
    out.rows.push(text);
    out.fg.push(fg);
    out.bg.push(bg);
  }
  process.stdout.write(JSON.stringify(out) + '\n');
}

// Calls `then` once nothing has come for `quiet` ms and the terminal has
// parsed all that did.
function whenQuiet(then) {
  const check = () => {
    if (pending === 0 && (closed || performance.now() - lastData >= options.quiet)) then();
    else setTimeout(check, 1);
  };
  check();
}

// The snapshots, the key and the hang-up, timed from the first byte.
function schedule() {
  for (const at of options.snaps) setTimeout(() => whenQuiet(() => { if (!closed) snapshot(`at ${at}`); }), at);
  if (options.keyAt !== null) setTimeout(() => answer(options.key), options.keyAt);
  if (options.hangupAt !== null)
    setTimeout(() => {
      hungUp = true;
      socket.destroy();
      finish();
    }, options.hangupAt);
}

let finished = false;
function finish() {
  if (finished) return;
  finished = true;
  closed = true;
  whenQuiet(() => {
    snapshot('end');
    // Out to the last byte before leaving: a pipe's writes are asynchronous.
    process.stdout.write(JSON.stringify({ end: true, received, ff_bytes: ffBytes, sent, hung_up: hungUp }) + '\n', () => process.exit(0));
  });
}
socket.on('close', finish);
