// The browser tests' lock file pins packages of the npm registry only: each
// has an exact version and an integrity hash, and none comes from a git
// repository, a file, a link or another address. Exit status 1 names the
// entries that do not.
import { readFileSync } from 'node:fs';

const lock = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const faults = [];
if (lock.lockfileVersion < 2) faults.push(`lockfileVersion ${lock.lockfileVersion}: npm ci needs 2 or 3`);
let count = 0;
for (const [path, entry] of Object.entries(lock.packages ?? {})) {
  if (path === '') continue;
  count++;
  if (entry.link) faults.push(`${path}: a link`);
  if (!/^\d+\.\d+\.\d+(-[\w.]+)?$/.test(entry.version ?? '')) faults.push(`${path}: version ${entry.version}`);
  if (!/^sha512-/.test(entry.integrity ?? '')) faults.push(`${path}: no sha512 integrity`);
  // With omit-lockfile-registry-resolved (.npmrc) npm records no address for
  // a registry package; an address would be a package from elsewhere.
  if (entry.resolved !== undefined) faults.push(`${path}: resolved from ${entry.resolved}`);
}
if (count === 0) faults.push('no packages');
for (const f of faults) console.error(`package-lock.json: ${f}`);
console.log(`${count} packages checked, ${faults.length} faults`);
process.exit(faults.length ? 1 : 0);
