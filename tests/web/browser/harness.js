// harness.js - what the browser suite and the render benchmark share: a
// sandbox router root, a provider fake on 127.0.0.1 that the test steers
// (answers, delays, failures), `rpc-host serve` on it, headless chromium,
// and a bounded run that cleans up after itself.
'use strict';

const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const WAIT = { timeout: 20000 };

function fail(message) {
  throw new Error(message);
}

class Sandbox {
  constructor(build, top, name) {
    this.build = build;
    this.top = top;
    this.name = name;
    this.children = [];
    this.dirs = [];
    this.root = this.tempDir('wgc-web-');
    for (const tree of ['files', 'tests/fixtures/root', 'tests/fakes/root']) {
      fs.cpSync(path.join(top, tree), this.root, { recursive: true });
    }
    for (const dir of ['tmp', 'usr/bin', 'etc/wireguard/token', 'fake/ubus']) {
      fs.mkdirSync(path.join(this.root, dir), { recursive: true });
    }
    for (const file of fs.readdirSync(path.join(this.root, 'etc/config'))) {
      fs.chmodSync(path.join(this.root, 'etc/config', file), 0o600);
    }
    fs.symlinkSync('/usr/bin/wg', path.join(this.root, 'usr/bin/wg'));
    // The store tool the router's scripts call (the route-update script
    // records what it made of each rule with it).
    this.tools = this.tempDir('wgc-web-tools-');
    fs.symlinkSync(path.join(build, 'quci'), path.join(this.tools, 'quci'));
    // The platform reports the tunnel up on the loopback device, whose
    // counters move with every request the test makes.
    this.setInterfaceStatus({ up: true, l3_device: 'lo', ipv4_address: [{ address: '10.7.0.2', mask: 32 }] });
  }

  log(message) {
    process.stdout.write(`${this.name}: ${message}\n`);
  }

  tempDir(prefix) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
    this.dirs.push(dir);
    return dir;
  }

  file(relative) {
    return path.join(this.root, relative);
  }

  setInterfaceStatus(answer) {
    fs.writeFileSync(this.file('fake/ubus/network.interface.wgclient.status'), JSON.stringify(answer));
  }

  // What `wg show wgclient` tells of the server from now on: the peer of
  // this public key at that endpoint, its last handshake secondsAgo ago
  // (null: none yet, as wg shows a peer that never answered).
  recordHandshake(publicKey, endpoint, secondsAgo = 0) {
    fs.mkdirSync(this.file('fake/wg'), { recursive: true });
    const stamp = secondsAgo === null ? 0 : Math.floor(Date.now() / 1000) - secondsAgo;
    fs.writeFileSync(this.file('fake/wg/wgclient.latest-handshakes'), `${publicKey}\t${stamp}\n`);
    fs.writeFileSync(this.file('fake/wg/wgclient.endpoints'), `${publicKey}\t${endpoint}\n`);
  }

  environment() {
    return {
      ...process.env,
      WG_CLIENT_ROOT: this.root,
      // No WireGuard device can exist here: `wg show` answers what was recorded.
      PATH: `${path.join(this.top, 'tests/fakes/bin')}:${path.join(this.top, 'tests/fakes/recorded-wg')}:${this.tools}:${process.env.PATH}`,
      HOME: this.root,
      LANG: 'C',
    };
  }

  // A method call through rpc-host, as the router's other callers make it.
  call(method, params = {}) {
    const done = spawnSync(path.join(this.build, 'rpc-host'), ['call', 'wg_client', method, JSON.stringify(params)],
      { env: this.environment() });
    if (done.status !== 0) fail(`rpc-host call ${method} failed: ${done.stderr}`);
    return JSON.parse(done.stdout.toString());
  }

  store() {
    return fs.readFileSync(this.file('etc/config/wireguard'), 'utf8');
  }

  appendToStore(text) {
    fs.appendFileSync(this.file('etc/config/wireguard'), text);
  }

  // A user group of count peers named "NAME relay N", written into the
  // store as an import would, spread over five locations in two families.
  writeUserGroup(groupId, name, count, firstPeer) {
    const places = ['Sweden, Stockholm', 'Sweden, Gothenburg', 'Germany, Berlin', 'Japan, Tokyo', 'USA, New York, NY'];
    const key = spawnSync('wg', ['genkey']).stdout.toString().trim();
    const lines = [`config groups 'group_${groupId}'`, `\toption group_name '${name}'`, "\toption group_type '2'",
      "\toption auth_type '0'", ''];
    for (let n = 1; n <= count; n += 1) {
      const hex = n.toString(16);
      lines.push(`config peers 'peer_${firstPeer + n}'`, `\toption group_id '${groupId}'`, `\toption name '${name} relay ${n}'`,
        `\toption location '${places[n % places.length]}'`, `\toption address_v4 '10.${n % 250}.${n % 7}.${n % 200}/32'`,
        `\toption address_v6 'fd00:${hex}:abcd:ef01:2345:6789:abcd:${hex}/128'`, `\toption private_key '${key}'`,
        `\toption end_point '[2001:db8:${hex}::${hex}]:${50000 + (n % 10000)}'`, `\toption public_key '${key}'`,
        "\toption allowed_ips '0.0.0.0/0,::/0'", '');
    }
    this.appendToStore(`\n${lines.join('\n')}\n`);
  }

  setStoreOption(option, value) {
    const pattern = new RegExp(`option ${option} '[^']*'`);
    fs.writeFileSync(this.file('etc/config/wireguard'), this.store().replace(pattern, `option ${option} '${value}'`));
  }

  // rpc-host serve on a free loopback port, with a login password.
  async serve(password) {
    const rpcHost = path.join(this.build, 'rpc-host');
    const set = spawnSync(rpcHost, ['passwd'], { env: this.environment(), input: `${password}\n` });
    if (set.status !== 0) fail(`rpc-host passwd failed: ${set.stderr}`);
    const child = spawn(rpcHost, ['serve', '--listen', '127.0.0.1:0', '--web', path.join(this.top, 'web')],
      { env: this.environment(), stdio: ['ignore', 'pipe', 'inherit'] });
    this.children.push(child);
    const address = await new Promise((resolve, reject) => {
      let seen = '';
      const timer = setTimeout(() => reject(new Error('rpc-host serve did not start')), 30000);
      child.stdout.on('data', (chunk) => {
        seen += chunk;
        const match = /serving wg_client at (\S+)/.exec(seen);
        if (match) {
          clearTimeout(timer);
          resolve(match[1]);
        }
      });
      child.on('exit', (code) => reject(new Error(`rpc-host serve ended early with ${code}`)));
    });
    this.address = address;
    this.log(`server at ${address}`);
    return address;
  }

  async browser() {
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      `--user-data-dir=${this.tempDir('wgc-chromium-')}`];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    this.chromium = await puppeteer.launch({ executablePath: process.argv[4], headless: true, args,
      defaultViewport: { width: 1280, height: 800 } });
    return this.chromium;
  }

  async cleanUp() {
    if (this.chromium) await this.chromium.close().catch(() => {});
    if (this.providers) this.providers.close();
    for (const child of this.children) {
      if (child.exitCode === null) child.kill('SIGTERM');
    }
    if (!process.env.WG_KEEP_SANDBOX) {
      for (const dir of this.dirs) fs.rmSync(dir, { recursive: true, force: true });
    }
  }
}

// The AzireVPN and Mullvad paths answered from fixture files; a test can
// replace an answer, delay it, fail it or leave it unanswered, and reads
// what was asked.
class ProviderFake {
  constructor(fixtures) {
    this.fixtures = fixtures;
    this.requests = [];
    this.unanswered = new Set();
    this.reset();
  }

  reset() {
    const file = (name) => fs.readFileSync(path.join(this.fixtures, name));
    this.answers = new Map([
      ['/v2/locations', { type: 'application/json', body: file('azirevpn-locations.json') }],
      ['/v2/ip', { type: 'application/json', body: file('azirevpn-ip.json') }],
      ['/public/relays/wireguard/v1/', { type: 'application/json', body: file('mullvad-relays.json') }],
      ['/wg/', { type: 'text/plain', body: file('mullvad-wg.txt') }],
    ]);
  }

  // answer: {status, type, body, delayMs, silent} over the fixture's; a
  // silent one is never answered (the connection stays open).
  set(requestPath, answer) {
    this.answers.set(requestPath, { ...this.answers.get(requestPath), ...answer });
  }

  start() {
    this.server = http.createServer((request, response) => {
      let body = '';
      request.on('data', (chunk) => { body += chunk; });
      request.on('end', () => {
        const requestPath = request.url.split('?')[0];
        this.requests.push({ path: requestPath, method: request.method, body });
        const answer = this.answers.get(requestPath);
        if (answer && answer.silent) {
          this.unanswered.add(response);
          response.on('close', () => this.unanswered.delete(response));
          return;
        }
        const reply = () => {
          if (!answer) {
            response.writeHead(404, { 'Content-Type': 'text/plain' });
            response.end('not found\n');
            return;
          }
          response.writeHead(answer.status || 200, { 'Content-Type': answer.type });
          response.end(answer.body);
        };
        if (answer && answer.delayMs) setTimeout(reply, answer.delayMs);
        else reply();
      });
    });
    return new Promise((resolve) => {
      this.server.listen(0, '127.0.0.1', () => resolve(this.server.address().port));
    });
  }

  requestsTo(requestPath) {
    return this.requests.filter((request) => request.path === requestPath);
  }

  close() {
    for (const response of this.unanswered) response.destroy();
    if (this.server) this.server.close();
  }
}

// A loopback port on which nothing listens: one just given up.
function closedPort() {
  const server = http.createServer();
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function startProviders(sandbox) {
  const fake = new ProviderFake(path.join(__dirname, 'providers'));
  const port = await fake.start();
  sandbox.providers = fake;
  sandbox.setStoreOption('azirevpn_api', `http://127.0.0.1:${port}`);
  sandbox.setStoreOption('mullvad_api', `http://127.0.0.1:${port}`);
  return fake;
}

async function textOf(page, selector) {
  return page.$eval(selector, (element) => element.textContent.trim());
}

// Waits until the element of a CSS selector, or of puppeteer's
// "xpath/..." form, holds the text.
async function waitForText(page, selector, wanted) {
  await page.waitForFunction((found, text) => {
    const element = found.startsWith('xpath/')
      ? document.evaluate(found.slice(6), document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue
      : document.querySelector(found);
    return element && element.textContent.includes(text);
  }, WAIT, selector, wanted);
}

async function clickButton(page, selector) {
  await page.waitForSelector(selector, { ...WAIT, visible: true });
  await page.click(selector);
}

// Logs in afresh: a session the tab still holds is dropped first.
async function login(page, address, password) {
  await page.goto(address, { waitUntil: 'networkidle0' });
  if (await page.evaluate(() => sessionStorage.length)) {
    await page.evaluate(() => sessionStorage.clear());
    await page.reload({ waitUntil: 'networkidle0' });
  }
  await page.waitForSelector('#login-password', { ...WAIT, visible: true });
  await page.type('#login-password', password);
  await page.click('#login-button');
  await page.waitForSelector('#app-view:not([hidden])', WAIT);
}

async function openGroup(page, name) {
  const item = await page.waitForFunction((wanted) => [...document.querySelectorAll('.group-item')]
    .find((candidate) => candidate.querySelector('.group-name').textContent === wanted), WAIT, name);
  await item.evaluate((button) => button.click());
  await page.waitForFunction((wanted) => {
    const title = document.querySelector('#group-title');
    return title && title.textContent === wanted;
  }, WAIT, name);
}

// Runs main(sandbox) within a time bound; a hang fails instead of holding CI.
function runBounded(name, seconds, main) {
  const [build, top] = process.argv.slice(2);
  const sandbox = new Sandbox(build, top, name);
  const deadline = setTimeout(() => {
    process.stderr.write(`${name}: FAILED: still running after ${seconds} seconds\n`);
    sandbox.cleanUp().finally(() => process.exit(1));
  }, seconds * 1000);
  main(sandbox).then(async () => {
    clearTimeout(deadline);
    await sandbox.cleanUp();
  }, async (error) => {
    clearTimeout(deadline);
    process.stderr.write(`${name}: FAILED: ${error.stack || error}\n`);
    // What the page showed when it failed, for whoever looks into it.
    if (sandbox.page) {
      const shot = path.join(build, 'web-screenshots', `${name}-failed.png`);
      await sandbox.page.screenshot({ path: shot, fullPage: true }).then(() => process.stderr.write(`${name}: the page as it was: ${shot}\n`), () => {});
    }
    await sandbox.cleanUp();
    process.exit(1);
  });
}

module.exports = {
  WAIT, fail, Sandbox, ProviderFake, startProviders, closedPort, textOf, waitForText, clickButton, login, openGroup, runBounded,
};
