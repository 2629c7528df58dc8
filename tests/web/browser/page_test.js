// page_test.js - the web page in a real browser: headless chromium drives
// the page against `rpc-host serve` on 127.0.0.1 over a temporary router
// root, with the fake bus, the fake init scripts and the provider fake.
// Usage: node page_test.js BUILD_DIR SOURCE_DIR CHROMIUM
'use strict';

const { spawn, spawnSync, execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const [build, top, chromium] = process.argv.slice(2);
const PASSWORD = 'router admin 2024';
const WAIT = { timeout: 20000 };
const screenshots = path.join(build, 'web-screenshots');
const children = [];
let root = '';

function fail(message) {
  throw new Error(message);
}

function log(message) {
  process.stdout.write(`page_test: ${message}\n`);
}

// The sandbox root: what a router installs, the test fixtures and the fake
// platform pieces, as the C++ tests' sandbox lays it out.
function makeRoot() {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'wgc-web-'));
  for (const tree of ['files', 'tests/fixtures/root', 'tests/fakes/root']) {
    fs.cpSync(path.join(top, tree), root, { recursive: true });
  }
  for (const dir of ['tmp', 'usr/bin', 'etc/wireguard/token', 'fake/ubus']) {
    fs.mkdirSync(path.join(root, dir), { recursive: true });
  }
  for (const name of fs.readdirSync(path.join(root, 'etc/config'))) {
    fs.chmodSync(path.join(root, 'etc/config', name), 0o600);
  }
  fs.symlinkSync('/usr/bin/wg', path.join(root, 'usr/bin/wg'));
  // The platform reports the tunnel up on the loopback device, whose
  // counters move with every request the test makes.
  fs.writeFileSync(path.join(root, 'fake/ubus/network.interface.wgclient.status'),
    JSON.stringify({ up: true, l3_device: 'lo', ipv4_address: [{ address: '10.7.0.2', mask: 32 }] }));
}

function environment() {
  return {
    ...process.env,
    WG_CLIENT_ROOT: root,
    PATH: `${path.join(top, 'tests/fakes/bin')}:${process.env.PATH}`,
    HOME: root,
    LANG: 'C',
  };
}

// Starts a child and waits for the first line it prints on stdout.
function startChild(command, args, announce) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env: environment(), stdio: ['ignore', 'pipe', 'inherit'] });
    children.push(child);
    let seen = '';
    const timer = setTimeout(() => reject(new Error(`${command} did not start`)), 30000);
    child.stdout.on('data', (chunk) => {
      seen += chunk;
      const match = announce.exec(seen);
      if (match) {
        clearTimeout(timer);
        resolve(match);
      }
    });
    child.on('exit', (code) => reject(new Error(`${command} ended early with ${code}`)));
  });
}

async function startProviderFake() {
  const program = path.join(build, 'provider-fake');
  if (!fs.existsSync(program)) return null;
  const portFile = path.join(root, 'provider-fake.port');
  const child = spawn(program, [path.join(__dirname, 'providers'), portFile, path.join(root, 'provider-fake.log')],
    { env: environment(), stdio: 'inherit' });
  children.push(child);
  for (let waited = 0; waited < 20000; waited += 50) {
    if (fs.existsSync(portFile)) return Number(fs.readFileSync(portFile, 'utf8').trim());
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  fail('the provider fake did not publish its port');
}

function pointProvidersAt(port) {
  const file = path.join(root, 'etc/config/wireguard');
  const text = fs.readFileSync(file, 'utf8')
    .replace(/option azirevpn_api '[^']*'/, `option azirevpn_api 'http://127.0.0.1:${port}'`)
    .replace(/option mullvad_api '[^']*'/, `option mullvad_api 'http://127.0.0.1:${port}'`);
  fs.writeFileSync(file, text);
}

function writeImportFiles(dir) {
  const key = () => execFileSync('wg', ['genkey']).toString().trim();
  const pub = () => execFileSync('wg', ['pubkey'], { input: key() }).toString().trim();
  fs.writeFileSync(path.join(dir, 'office.conf'), [
    '[Interface]', `PrivateKey = ${key()}`, 'Address = 10.20.0.2/32, fd20::2/128', 'DNS = 10.20.0.1', '',
    '[Peer]', `PublicKey = ${pub()}`, 'AllowedIPs = 0.0.0.0/0, ::/0', 'Endpoint = 192.0.2.80:51820', ''].join('\n'));
  fs.writeFileSync(path.join(dir, 'broken.conf'), ['[Interface]', `PrivateKey = ${key()}`, ''].join('\n'));
  execFileSync('zip', ['-q', '-j', path.join(dir, 'office-vpn.zip'),
    path.join(dir, 'office.conf'), path.join(dir, 'broken.conf')]);
  execFileSync('tar', ['-cf', path.join(dir, 'empty.tar'), '--files-from', '/dev/null']);
}

async function textOf(page, selector) {
  return page.$eval(selector, (element) => element.textContent.trim());
}

async function waitForText(page, selector, wanted) {
  await page.waitForFunction((css, text) => {
    const element = document.querySelector(css);
    return element && element.textContent.includes(text);
  }, WAIT, selector, wanted);
}

async function clickButton(page, selector) {
  await page.waitForSelector(selector, { ...WAIT, visible: true });
  await page.click(selector);
}

async function fillPeerForm(page, values) {
  for (const [name, value] of Object.entries(values)) {
    const selector = `#peer-form [name="${name}"]`;
    await page.$eval(selector, (input) => { input.value = ''; });
    await page.type(selector, value);
  }
}

// Opens the import panel and sends a file to be checked.
async function uploadForCheck(page, file) {
  await page.click('#import-panel summary');
  const chooser = await page.$('#import-file');
  await chooser.uploadFile(file);
  await clickButton(page, '#import-check:not([disabled])');
}

async function openGroup(page, name) {
  await page.evaluate((wanted) => {
    [...document.querySelectorAll('.group-item')]
      .find((item) => item.querySelector('.group-name').textContent === wanted).click();
  }, name);
  await waitForText(page, '#group-title', name);
}

function peerRow(name) {
  return `xpath///table[@id="peer-table"]//tr[.//strong[normalize-space()="${name}"]]`;
}

async function run() {
  makeRoot();
  fs.mkdirSync(screenshots, { recursive: true });
  const fakePort = await startProviderFake();
  if (fakePort) pointProvidersAt(fakePort);
  else log('provider-fake is not built here: the Mullvad step is left out');

  const rpcHost = path.join(build, 'rpc-host');
  const set = spawnSync(rpcHost, ['passwd'], { env: environment(), input: `${PASSWORD}\n` });
  if (set.status !== 0) fail(`rpc-host passwd failed: ${set.stderr}`);
  const [, address] = await startChild(rpcHost,
    ['serve', '--listen', '127.0.0.1:0', '--web', path.join(top, 'web')], /serving wg_client at (\S+)/);
  log(`server at ${address}`);

  const imports = fs.mkdtempSync(path.join(os.tmpdir(), 'wgc-web-files-'));
  writeImportFiles(imports);

  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${fs.mkdtempSync(path.join(os.tmpdir(), 'wgc-chromium-'))}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args,
    defaultViewport: { width: 1280, height: 900 } });
  const problems = [];
  try {
    const page = await browser.newPage();
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    page.on('console', (message) => {
      if (message.type() === 'error') problems.push(`console: ${message.text()}`);
    });

    log('log in: a wrong password is refused, the right one opens the page');
    await page.goto(address, { waitUntil: 'networkidle0' });
    await page.waitForSelector('#login-password', { ...WAIT, visible: true });
    await page.screenshot({ path: path.join(screenshots, 'login.png') });
    await page.type('#login-password', 'not it');
    await page.click('#login-button');
    await waitForText(page, '#login-message', 'Wrong password');
    await page.$eval('#login-password', (input) => { input.value = ''; });
    await page.type('#login-password', PASSWORD);
    await page.click('#login-button');
    await page.waitForSelector('#app-view:not([hidden])', WAIT);
    await waitForText(page, '#group-list', 'Mullvad');
    await waitForText(page, '#group-list', 'Provider');

    log('make a group');
    await clickButton(page, '#new-group-button');
    await page.type('dialog[open] input', 'Home VPN');
    await clickButton(page, 'dialog[open] [data-action="create-group"]');
    await waitForText(page, '#group-title', 'Home VPN');

    log('add a peer by hand');
    await clickButton(page, '[data-action="add-peer"]');
    await page.waitForSelector('#peer-form', WAIT);
    const privateKey = execFileSync('wg', ['genkey']).toString().trim();
    await fillPeerForm(page, {
      name: 'Amsterdam 1',
      end_point: '198.51.100.7:51820',
      public_key: execFileSync('wg', ['pubkey'], { input: execFileSync('wg', ['genkey']) }).toString().trim(),
      address_v4: '10.7.0.2/32',
      private_key: privateKey,
      dns: '10.7.0.1',
    });
    await clickButton(page, 'dialog[open] [data-action="save-peer"]');
    await page.waitForSelector(peerRow('Amsterdam 1'), WAIT);

    log('import an archive: one file passes, one is refused with its reason');
    await uploadForCheck(page, path.join(imports, 'office-vpn.zip'));
    await page.waitForSelector('#import-list', WAIT);
    await waitForText(page, '#import-list .passed', 'office.conf');
    await waitForText(page, '#import-list .unpassed', 'broken.conf');
    const reason = await textOf(page, '#import-list .unpassed .reason');
    if (!reason) fail('a refused file is shown without its reason');
    log(`refused: broken.conf (${reason})`);
    await page.screenshot({ path: path.join(screenshots, 'import.png'), fullPage: true });
    await clickButton(page, '#import-confirm');
    await page.waitForSelector(peerRow('office'), WAIT);

    log('an empty archive shows the module\'s own error message');
    await uploadForCheck(page, path.join(imports, 'empty.tar'));
    await waitForText(page, '#toasts', 'error 20001201');
    await page.$$eval('.toast.error .toast-close', (buttons) => buttons.forEach((button) => button.click()));

    if (fakePort) {
      log('fill the Mullvad group and pick a country');
      await openGroup(page, 'Mullvad');
      await page.waitForSelector('#mullvad-form', WAIT);
      await page.type('#mullvad-account', '1234567890123456');
      await clickButton(page, '[data-action="mullvad-sign-in"]');
      await page.waitForSelector('#country-list', WAIT);
      await waitForText(page, '#country-list', 'Switzerland');
      await page.type('#country-filter', 'swe');
      await page.click('.country[data-country="Sweden"] input');
      await page.screenshot({ path: path.join(screenshots, 'mullvad.png'), fullPage: true });
      await clickButton(page, '#country-add:not([disabled])');
      await page.waitForSelector(peerRow('Sweden_se-got-wg-001'), WAIT);
      await page.waitForSelector(peerRow('Sweden_se-mma-wg-001'), WAIT);
      const rows = await page.$$eval('#peer-table tbody tr', (found) => found.length);
      if (rows !== 3) fail(`the Mullvad group holds ${rows} peers, not Sweden's 3 relays`);
    }

    if (fakePort) {
      log('fill the AzireVPN group from an account');
      await openGroup(page, 'AzireVPN');
      await page.type('#azire-account', 'router-owner');
      await page.type('#azire-password', 'provider secret');
      await clickButton(page, '[data-action="azire-sign-in"]');
      await page.waitForSelector('#peer-table tbody tr', WAIT);
      const locations = await page.$$eval('#peer-table tbody tr', (found) => found.length);
      if (locations !== 2) fail(`the AzireVPN group holds ${locations} peers, not one per location`);
      if (await page.$('#azire-password') && await page.$eval('#azire-password', (input) => input.value)) {
        fail('the provider password stays in the form after the sign-in');
      }
    }

    log('start the tunnel on the hand-made peer and watch the status');
    await openGroup(page, 'Home VPN');
    const row = await page.waitForSelector(peerRow('Amsterdam 1'), WAIT);
    await (await row.$('[data-action="connect"]')).click();
    await waitForText(page, '#tunnel-state', 'Connected');
    await page.waitForSelector('[data-fact="received"]', WAIT);
    await waitForText(page, '[data-fact="ipv4"]', '10.7.0.2');
    await waitForText(page, '#topbar-status', 'Amsterdam 1');
    await page.waitForFunction(() => document.querySelector(`tr.active .peer-state`)
      && document.querySelector('tr.active .peer-state').textContent === 'Connected', WAIT);
    // A few polls, so the chart has rates to draw.
    await new Promise((resolve) => setTimeout(resolve, 9000));
    await page.screenshot({ path: path.join(screenshots, 'main.png'), fullPage: true });

    log('the global proxy switch');
    await page.click('label.switch');
    await waitForText(page, '#toasts', 'Global proxy on');
    if (!/option global_proxy '1'/.test(fs.readFileSync(path.join(root, 'etc/config/wireguard'), 'utf8'))) {
      fail('the proxy switch did not reach the store');
    }

    log('route rules and settings of the peer');
    await (await (await page.waitForSelector(peerRow('Amsterdam 1'), WAIT)).$('[data-action="peer-settings"]')).click();
    await page.waitForSelector('#settings-form', WAIT);
    await page.click('#setting-local-access');
    await page.$eval('#setting-metric', (input) => { input.value = ''; });
    await page.type('#setting-metric', '20');
    await clickButton(page, '[data-action="save-settings"]');
    await waitForText(page, '#toasts', 'Settings saved');
    await clickButton(page, '[data-action="add-route"]');
    await page.type('#route-dest', '192.168.50.0/24');
    await page.type('#route-gateway', '10.7.0.1');
    await clickButton(page, '[data-action="save-route"]');
    await waitForText(page, '#route-table', '192.168.50.0/24');
    await page.screenshot({ path: path.join(screenshots, 'routes.png') });
    await clickButton(page, 'dialog[open] [data-action="close"]');

    log('stop the tunnel');
    await clickButton(page, '#tunnel-stop');
    await waitForText(page, '#tunnel-state', 'Disconnected');

    log('a name holding markup is shown as text, and its group can be removed');
    const markup = '<img src=x onerror="window.injected=1">';
    await clickButton(page, '#new-group-button');
    await page.type('dialog[open] input', markup);
    await clickButton(page, 'dialog[open] [data-action="create-group"]');
    await waitForText(page, '#group-title', markup);
    if (await page.$('#group-list img, #group-view img') || await page.evaluate(() => window.injected)) {
      fail('a group name was put into the page as markup');
    }
    await clickButton(page, '[data-action="remove-group"]');
    await clickButton(page, 'dialog[open] [data-action="confirm"]');
    await page.waitForFunction((name) => ![...document.querySelectorAll('.group-name')]
      .some((item) => item.textContent === name), WAIT, markup);

    log('a phone-sized screen');
    await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
    await page.reload({ waitUntil: 'networkidle0' });
    await page.waitForSelector(peerRow('Amsterdam 1'), WAIT);
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    if (width > 390) fail(`the page is ${width}px wide, wider than a phone's 390px`);
    await page.screenshot({ path: path.join(screenshots, 'phone.png'), fullPage: true });

    const stored = fs.readFileSync(path.join(root, 'etc/config/wireguard'), 'utf8');
    for (const wanted of ["option name 'Amsterdam 1'", "option name 'office'", "option dest '192.168.50.0'",
      "option group_name 'Home VPN'"]) {
      if (!stored.includes(wanted)) fail(`the store lacks ${wanted}`);
    }
    if (problems.length) fail(`the page reported problems:\n  ${problems.join('\n  ')}`);
    log(`passed; screenshots in ${screenshots}`);
  } finally {
    await browser.close();
    fs.rmSync(imports, { recursive: true, force: true });
  }
}

function cleanUp() {
  for (const child of children) {
    if (child.exitCode === null) child.kill('SIGTERM');
  }
  if (root && !process.env.WG_KEEP_SANDBOX) fs.rmSync(root, { recursive: true, force: true });
}

// The whole run is bounded: a hang fails the test instead of holding CI.
const deadline = setTimeout(() => {
  process.stderr.write('page_test: FAILED: still running after 240 seconds\n');
  cleanUp();
  process.exit(1);
}, 240000);

run().then(() => {
  clearTimeout(deadline);
  cleanUp();
}, (error) => {
  clearTimeout(deadline);
  process.stderr.write(`page_test: FAILED: ${error.stack || error}\n`);
  cleanUp();
  process.exit(1);
});
