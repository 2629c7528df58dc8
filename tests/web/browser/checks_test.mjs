// checks_test.mjs - the page's rule table (web/checks.js) against the
// real tools: every key case through `wg pubkey`, every route destination
// through the route-update script with iproute2 and through BusyBox's ip,
// in a network namespace of its own with a veth device named wgclient.
// The page must take exactly the keys wg takes, and a destination it takes
// must become exactly that route; one it refuses must not.
// Usage: node checks_test.mjs BUILD_DIR SOURCE_DIR
import { execFileSync, spawnSync } from 'child_process';
import fs from 'fs';
import os from 'os';
import path from 'path';
import { fileURLToPath, pathToFileURL } from 'url';

const here = path.dirname(fileURLToPath(import.meta.url));
const [build, top] = process.argv.slice(2).map((dir) => path.resolve(dir));
const { problemOf, parsePrefix } = await import(pathToFileURL(path.join(top, 'web/checks.js')));
const cases = JSON.parse(fs.readFileSync(path.join(here, 'field_cases.json'), 'utf8'));
const failures = [];

function say(message) {
  process.stdout.write(`checks_test: ${message}\n`);
}

function expect(ok, what) {
  if (!ok) failures.push(what);
}

function pageTakes(rule, text, family) {
  return problemOf(rule, text, { family, required: true }) === '';
}

function checkTable() {
  for (const item of cases.fields) {
    expect(pageTakes(item.rule, item.text, item.family) === item.ok,
      `${item.rule} ${JSON.stringify(item.text)}: the page says ${problemOf(item.rule, item.text, { family: item.family }) || 'fine'}`);
  }
  for (const item of cases.keys) {
    expect(pageTakes('key', item.text) === item.ok, `key ${JSON.stringify(item.text)} (${item.why})`);
    const wg = spawnSync('wg', ['pubkey'], { input: `${item.text}\n` });
    expect((wg.status === 0) === item.ok, `wg pubkey ${wg.status === 0 ? 'takes' : 'refuses'} ${JSON.stringify(item.text)} (${item.why})`);
  }
  for (const item of cases.routes) {
    expect(pageTakes('route_dest', item.dest, item.family) === item.ok,
      `IPv${item.family} ${item.dest}: the page says ${problemOf('route_dest', item.dest, { family: item.family }) || 'fine'}`);
  }
}

// ---- Inside the namespace ----

function ip(...args) {
  return spawnSync('ip', args, { encoding: 'utf8' });
}

// The prefixes of the routes on wgclient, as ip shows them, read back
// with the page's own parser: [{family, bytes, length}].
function routesOnDevice() {
  const found = [];
  for (const family of [4, 6]) {
    const shown = ip(`-${family}`, 'route', 'show', 'dev', 'wgclient', 'table', 'all').stdout;
    for (const line of shown.split('\n')) {
      const word = line.split(' ')[0];
      if (!word || word.startsWith('fe80:') || line.includes('proto kernel')) continue;
      const prefix = word === 'default' ? parsePrefix(family === 6 ? '::/0' : '0.0.0.0/0', family)
        : parsePrefix(word, family, { lengthOptional: true });
      found.push({ family, text: word, ...prefix });
    }
  }
  return found;
}

function flushRoutes() {
  for (const family of ['-4', '-6']) {
    for (const table of ['main', '8000']) ip(family, 'route', 'flush', 'dev', 'wgclient', 'table', table);
  }
}

function isWritten(routes, item) {
  const written = parsePrefix(item.dest, item.family, { lengthOptional: true });
  return routes.some((route) => route.family === item.family && route.bytes && written.bytes &&
    route.length === written.length && route.bytes.every((byte, index) => byte === written.bytes[index]));
}

// The rule as the module stores it: the destination cut at its first "/".
function storeWithRule(root, item) {
  const slash = item.dest.indexOf('/');
  const destination = slash < 0 ? '' : `\toption dest '${item.dest.slice(0, slash)}'\n\toption mask '${item.dest.slice(slash + 1)}'\n`;
  fs.writeFileSync(path.join(root, 'etc/config/wireguard'),
    `config peers 'peer_1'\n\toption group_id '1'\n\nconfig route_rules 'rule_1'\n\toption peer_id '1'\n` +
    `\toption route_flag '${item.family}'\n${destination}\toption scope 'link'\n`, { mode: 0o600 });
}

function checkRoutesInNamespace() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'wgc-checks-'));
  const busybox = path.join(root, 'busybox-bin');
  try {
    fs.mkdirSync(path.join(root, 'etc/config'), { recursive: true });
    fs.mkdirSync(busybox);
    fs.symlinkSync(execFileSync('sh', ['-c', 'command -v busybox']).toString().trim(), path.join(busybox, 'ip'));
    fs.writeFileSync(path.join(root, 'etc/config/network'),
      "config interface 'wgclient'\n\toption proto 'wgclient'\n\toption config 'peer_1'\n\toption disabled '0'\n");
    execFileSync('ip', ['link', 'add', 'wgclient', 'type', 'veth', 'peer', 'name', 'wgclient-peer']);
    execFileSync('ip', ['link', 'set', 'wgclient', 'up']);
    const script = path.join(top, 'files/etc/wireguard/scripts/wgclient-route-update.sh');
    const environment = { ...process.env, WG_CLIENT_ROOT: root, PATH: `${build}:${process.env.PATH}` };
    for (const item of cases.routes) {
      const label = `IPv${item.family} ${item.dest}`;
      storeWithRule(root, item);
      spawnSync('sh', [script, 'wgclient'], { env: environment });
      const byScript = routesOnDevice();
      flushRoutes();
      spawnSync(path.join(busybox, 'ip'), [`-${item.family}`, 'route', 'replace', item.dest, 'dev', 'wgclient']);
      const byBusybox = routesOnDevice();
      flushRoutes();
      if (item.ok) {
        expect(isWritten(byScript, item) && byScript.length === 1, `${label}: the route script made ${JSON.stringify(byScript.map((route) => route.text))}`);
        expect(isWritten(byBusybox, item), `${label}: BusyBox ip made ${JSON.stringify(byBusybox.map((route) => route.text))}`);
      } else {
        expect(!isWritten(byScript, item), `${label}: the page refuses what the route script makes as written`);
        if (byScript.length) say(`${label}: refused by the page; the route script would make ${byScript.map((route) => route.text).join(', ')} (${item.why})`);
      }
    }
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
}

// ---- Main ----

if (process.env.WG_CHECKS_IN_NAMESPACE) {
  checkRoutesInNamespace();
} else {
  checkTable();
  const inside = spawnSync('unshare', ['--net', process.execPath, fileURLToPath(import.meta.url), build, top],
    { env: { ...process.env, WG_CHECKS_IN_NAMESPACE: '1' }, encoding: 'utf8' });
  process.stdout.write(inside.stdout);
  if (inside.status !== 0) failures.push(`the route checks in a network namespace failed:\n${inside.stderr}`);
}
if (failures.length) {
  process.stderr.write(`checks_test: FAILED:\n  ${failures.join('\n  ')}\n`);
  process.exit(1);
}
if (!process.env.WG_CHECKS_IN_NAMESPACE) {
  say(`${cases.fields.length + cases.keys.length + cases.routes.length} cases agree with the page, wg and ip`);
}
