// page_test.js - the web page in a real browser: headless chromium drives
// the page against `rpc-host serve` on 127.0.0.1 over a temporary router
// root, with the fake bus, the fake init scripts and a provider fake, road
// by road as a router owner would go. Every view is checked with axe-core
// at desktop and phone size.
// Usage: node page_test.js BUILD_DIR SOURCE_DIR CHROMIUM
'use strict';

const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const {
  WAIT, fail, startProviders, closedPort, textOf, waitForText, clickButton, login, openGroup, runBounded,
} = require('./harness.js');

const PASSWORD = 'router admin 2024';
// The servers the provider fake's AzireVPN account fills in.
const AZIRE_SERVERS = ['AzireVPN_se-sto', 'AzireVPN_nl-ams'];
const DESKTOP = { width: 1280, height: 800 };
const PHONE = { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
const cases = JSON.parse(fs.readFileSync(path.join(__dirname, 'field_cases.json'), 'utf8'));
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

const genkey = () => execFileSync('wg', ['genkey']).toString().trim();
const pubkey = (key) => execFileSync('wg', ['pubkey'], { input: key }).toString().trim();

function peerRow(name) {
  return `xpath///table[@id="peer-table"]//tr[.//strong[normalize-space()="${name}"]]`;
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The calls the page made; "call" requests by the wg_client method they
// name.
function watchCalls(page) {
  const calls = [];
  page.on('request', (request) => {
    if (!request.url().endsWith('/rpc') || request.method() !== 'POST') return;
    const body = JSON.parse(request.postData() || '{}');
    calls.push(body.method === 'call' ? body.params[2] : body.method);
  });
  return { count: (method) => calls.filter((made) => made === method).length };
}

// Phone width for the accessibility pass: the same media rules as PHONE,
// without the touch emulation, whose change would reload the page.
const PHONE_WIDTH = { width: PHONE.width, height: PHONE.height };

async function axeViolations(page) {
  if (!await page.evaluate(() => Boolean(window.axe))) await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.filter((found) => found.impact === 'serious' || found.impact === 'critical')
      .map((found) => `${found.id} (${found.impact}): ${found.nodes.slice(0, 3).map((node) => node.target.join(' ')).join('; ')}`);
  });
}

// The view as it is now, checked with axe-core at desktop and at phone
// width: no serious or critical violation.
async function axeCheck(page, view) {
  const size = page.viewport();
  const found = [];
  for (const [name, viewport] of [['desktop', DESKTOP], ['phone', PHONE_WIDTH]]) {
    await page.setViewport(viewport);
    found.push(...(await axeViolations(page)).map((violation) => `${name}: ${violation}`));
  }
  await page.setViewport(size);
  if (found.length) fail(`axe finds in ${view}:\n  ${found.join('\n  ')}`);
}

// Buttons in view that something lies over (a message, a sticky part).
async function coveredButtons(page) {
  return page.evaluate(() => {
    const headBottom = document.querySelector('#page-head').getBoundingClientRect().bottom;
    const covered = [];
    for (const button of document.querySelectorAll('#app-view main button, #app-view nav button')) {
      const box = button.getBoundingClientRect();
      if (!button.checkVisibility({ visibilityProperty: true, contentVisibilityAuto: true }) || box.top < headBottom || box.bottom > window.innerHeight || box.width === 0) continue;
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      if (!button.contains(hit)) covered.push(`${button.textContent.trim()} under ${hit ? hit.className || hit.tagName : 'nothing'}`);
    }
    return covered;
  });
}

// Text pieces of addresses and end points that wrap in the middle.
async function brokenNumbers(page) {
  return page.evaluate(() => {
    const broken = [];
    for (const node of document.querySelectorAll('#peer-table .breakable')) {
      for (const text of node.childNodes) {
        if (text.nodeType !== Node.TEXT_NODE || !text.textContent) continue;
        const range = document.createRange();
        range.selectNodeContents(text);
        const lines = new Set([...range.getClientRects()].map((rect) => Math.round(rect.top)));
        if (lines.size > 1) broken.push(node.textContent);
      }
    }
    return broken;
  });
}

async function failureText(page, selector = '#toasts .toast.error') {
  await page.waitForSelector(`${selector} .failure-sentence`, WAIT);
  return page.$eval(selector, (toast) => ({
    sentence: toast.querySelector('.failure-sentence').textContent,
    technical: (toast.querySelector('.failure-technical') || {}).textContent || '',
    detail: (toast.querySelector('.failure-detail') || {}).textContent || '',
  }));
}

async function dismissToasts(page) {
  await page.$$eval('#toasts .toast-close', (buttons) => buttons.forEach((button) => button.click()));
}

async function openImportPanel(page) {
  await page.$eval('#import-panel', (panel) => { panel.open = true; });
}

// Replaces a field's text as a user would: select all, delete, type.
async function typeInto(page, selector, text) {
  await page.$eval(selector, (input) => { input.focus(); input.select(); });
  if (await page.$eval(selector, (input) => input.value !== '')) await page.keyboard.press('Backspace');
  await page.type(selector, text);
}

async function fillPeerForm(page, values) {
  for (const [name, value] of Object.entries(values)) await typeInto(page, `#peer-form [name="${name}"]`, value);
}

async function rowCount(page) {
  return page.$$eval('#peer-table tbody tr', (rows) => rows.length).catch(() => 0);
}

function storedPeersOf(sandbox, groupName) {
  const group = sandbox.call('get_group_list').groups.find((candidate) => candidate.group_name === groupName);
  return sandbox.call('get_config_list', { group_id: group.group_id }).peers;
}

// After a refused call: the router kept the group's peers as they were
// (names, in any order), and the page shows exactly those.
async function expectRowsAsBefore(page, sandbox, groupName, names) {
  const wanted = [...names].sort();
  const stored = storedPeersOf(sandbox, groupName).map((peer) => peer.name).sort();
  if (stored.join('\n') !== wanted.join('\n')) fail(`the router holds ${stored.join(', ')} in ${groupName}, not ${wanted.join(', ')}`);
  await page.waitForFunction((expected) => !document.querySelector('#work-panel:not([hidden])')
    && [...document.querySelectorAll('#peer-table tbody tr .peer-name')].map((name) => name.textContent).sort().join('\n') === expected,
  WAIT, wanted.join('\n'));
  const count = await textOf(page, `.group-item[aria-current="true"] .count`);
  if (Number(count) !== wanted.length) fail(`the sidebar counts ${count} peers in ${groupName}`);
}

// The state cell of the route rule to dest.
function routeState(dest) {
  return `xpath///table[@id="route-table"]//tr[.//td[normalize-space()="${dest}"]]//*[contains(@class, "rule-state")]`;
}

function routeButton(dest, action) {
  return `xpath///table[@id="route-table"]//tr[.//td[normalize-space()="${dest}"]]//button[@data-action="${action}"]`;
}

// Ticks exactly the countries named in the Mullvad picker.
async function tickOnly(page, names) {
  await page.$$eval('.country input', (boxes, wanted) => {
    for (const box of boxes) if (box.checked !== wanted.includes(box.value)) box.click();
  }, names);
}

async function confirmDialogText(page) {
  await page.waitForSelector('dialog[open] [data-action="confirm"]', WAIT);
  return textOf(page, 'dialog[open] .dialog-body');
}

async function pressDialogButton(page, label) {
  await page.evaluate((wanted) => [...document.querySelectorAll('dialog[open] footer button')]
    .find((button) => button.textContent === wanted).click(), label);
  await page.waitForFunction(() => !document.querySelector('dialog[open]') ||
    document.querySelectorAll('dialog[open]').length < 2, WAIT);
}

function writeImportFiles(dir) {
  const office = ['[Interface]', `PrivateKey = ${genkey()}`, 'Address = 10.20.0.2/32, fd20::2/128', 'DNS = 10.20.0.1', '',
    '[Peer]', `PublicKey = ${pubkey(genkey())}`, 'AllowedIPs = 0.0.0.0/0, ::/0', 'Endpoint = 192.0.2.80:51820', ''].join('\n');
  fs.writeFileSync(path.join(dir, 'office.conf'), office);
  fs.writeFileSync(path.join(dir, 'broken.conf'), ['[Interface]', `PrivateKey = ${genkey()}`, ''].join('\n'));
  execFileSync('zip', ['-q', '-j', path.join(dir, 'office-vpn.zip'), path.join(dir, 'office.conf'), path.join(dir, 'broken.conf')]);
  execFileSync('tar', ['-cf', path.join(dir, 'empty.tar'), '--files-from', '/dev/null']);
  return office;
}

async function run(sandbox) {
  const fake = await startProviders(sandbox);
  const address = await sandbox.serve(PASSWORD);
  const screenshots = path.join(sandbox.build, 'web-screenshots');
  fs.mkdirSync(screenshots, { recursive: true });
  const shoot = (name, options = {}) => page.screenshot({ path: path.join(screenshots, name), ...options });
  const imports = sandbox.tempDir('wgc-web-files-');
  const officeText = writeImportFiles(imports);
  const browser = await sandbox.browser();
  const problems = [];
  const page = await browser.newPage();
  sandbox.page = page;
  await browser.defaultBrowserContext().overridePermissions(new URL(address).origin, ['clipboard-read', 'clipboard-write']);
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    // A refused request shows as a console error: the tests provoke some.
    if (message.type() === 'error' && !/Failed to load resource/.test(message.text())) problems.push(`console: ${message.text()}`);
  });
  const calls = watchCalls(page);
  const road = (text) => sandbox.log(text);

  road('log in: a wrong password is refused, the right one opens the page');
  await page.goto(address, { waitUntil: 'networkidle0' });
  await page.waitForSelector('#login-password', { ...WAIT, visible: true });
  await axeCheck(page, 'the login');
  await shoot('login.png');
  await page.type('#login-password', 'not it');
  await page.keyboard.press('Enter');
  await waitForText(page, '#login-message', 'Wrong password');
  await typeInto(page, '#login-password', PASSWORD);
  await page.keyboard.press('Enter');
  await page.waitForSelector('#app-view:not([hidden])', WAIT);
  await waitForText(page, '#group-list', 'Mullvad');

  road('the field rules and the tunnel states as the browser runs them');
  const disagreements = await page.evaluate(async (table) => {
    const { problemOf } = await import('/checks.js');
    const { tunnelState } = await import('/tunnel.js');
    const wrong = [];
    for (const item of table.fields) {
      if ((problemOf(item.rule, item.text, { family: item.family, required: true }) === '') !== item.ok) wrong.push(`${item.rule} ${item.text}`);
    }
    for (const item of table.keys) if ((problemOf('key', item.text) === '') !== item.ok) wrong.push(`key ${item.text}`);
    for (const item of table.routes) {
      if ((problemOf('route_dest', item.dest, { family: item.family }) === '') !== item.ok) wrong.push(`route ${item.dest}`);
    }
    const states = [
      [{ status: 0 }, 'Disconnected'],
      [{ status: 2 }, 'Connecting — the tunnel is coming up'],
      [{ status: 1 }, 'Connected'],
      [{ status: 1, connected: true, latest_handshake: 12 }, 'Connected · handshake 12 s ago'],
      [{ status: 1, connected: false, latest_handshake: -1 }, 'Connecting — no answer from the server yet'],
      [{ status: 1, connected: false, latest_handshake: 400 }, 'No answer from the server · last handshake 7 min ago'],
    ];
    for (const [status, line] of states) if (tunnelState(status).line !== line) wrong.push(`state ${JSON.stringify(status)}: ${tunnelState(status).line}`);
    return wrong;
  }, cases);
  if (disagreements.length) fail(`the browser disagrees with the rule table:\n  ${disagreements.join('\n  ')}`);

  road('a group: Escape closes the dialog and focus comes back; 65 bytes are refused in words; Enter creates it');
  await clickButton(page, '#new-group-button');
  await page.waitForSelector('dialog[open] input[name="group_name"]', WAIT);
  if (await page.evaluate(() => document.activeElement.name) !== 'group_name') fail('the new group dialog does not take the focus');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('dialog[open]') && document.activeElement.id === 'new-group-button', WAIT);
  await clickButton(page, '#new-group-button');
  await page.type('dialog[open] input', 'g'.repeat(62) + 'éa');
  await page.keyboard.press('Enter');
  await waitForText(page, 'dialog[open] .problem', 'at most 64 bytes');
  if (calls.count('add_group')) fail('a name of 65 bytes was sent');
  await typeInto(page, 'dialog[open] input', 'Home VPN');
  await page.keyboard.press('Enter');
  await waitForText(page, '#group-title', 'Home VPN');

  road('the peer form: nonsense is explained next to its field and never sent');
  await clickButton(page, '[data-action="add-peer"]');
  await page.waitForSelector('#peer-form', WAIT);
  if (await page.$('#peer-form [aria-invalid="true"]')) fail('untouched fields are marked invalid');
  await page.type('#peer-form [name="address_v4"]', '10.0.0.300');
  await page.keyboard.press('Tab');
  const marked = await page.$$eval('#peer-form [aria-invalid="true"]', (inputs) => inputs.map((input) => input.name));
  if (marked.join() !== 'address_v4') fail(`marked after one field was touched: ${marked}`);
  await fillPeerForm(page, { name: 'Amsterdam 1', private_key: 'short', public_key: 'not-a-key', end_point: 'vpn.example.net' });
  await page.keyboard.press('Enter');
  await waitForText(page, '#peer-form', 'Add the server’s port after a colon');
  const problemsShown = await page.$$eval('#peer-form .field', (fields) => Object.fromEntries(fields
    .filter((item) => item.querySelector('[aria-invalid="true"]'))
    .map((item) => [item.querySelector('[aria-invalid="true"]').name, item.querySelector('.problem').textContent])));
  for (const name of ['address_v4', 'private_key', 'public_key', 'end_point']) {
    if (!problemsShown[name]) fail(`no words next to ${name}: ${JSON.stringify(problemsShown)}`);
  }
  if (calls.count('add_config')) fail('the page sent a peer it knew to be wrong');
  await axeCheck(page, 'the peer form');

  road('"Generate" makes a key pair on the router and shows its public key; a key typed in shows its own');
  const typedKey = genkey();
  await typeInto(page, '#peer-form [name="private_key"]', typedKey);
  await page.keyboard.press('Tab');
  await waitForText(page, '#peer-public-key-text', pubkey(typedKey));
  await page.click('#peer-form [data-action="generate-keys"]');
  await page.waitForFunction((before) => {
    const shown = document.querySelector('#peer-public-key-text');
    return shown && shown.textContent !== before;
  }, WAIT, pubkey(typedKey));
  const made = await page.$eval('#peer-form [name="private_key"]', (input) => input.value);
  if (made === typedKey || pubkey(made) !== await textOf(page, '#peer-public-key-text')) fail('the public key shown is not that of the private key made');
  await fillPeerForm(page, { end_point: '198.51.100.7:51820', public_key: pubkey(genkey()), address_v4: '10.7.0.2/32', dns: '10.7.0.1' });
  await page.keyboard.press('Enter');
  await page.waitForSelector(peerRow('Amsterdam 1'), WAIT);
  await waitForText(page, '#toasts', 'Peer added.');
  const covered = await coveredButtons(page);
  if (covered.length) fail(`a message lies over buttons: ${covered.join(', ')}`);

  road('import an archive: one file passes, one is refused with its reason');
  await openImportPanel(page);
  await (await page.$('#import-file')).uploadFile(path.join(imports, 'office-vpn.zip'));
  await clickButton(page, '#import-check:not([disabled])');
  await page.waitForSelector('#import-list', WAIT);
  await waitForText(page, '#import-list .passed', 'office.conf');
  await waitForText(page, '#import-list .unpassed', 'broken.conf');
  if (!await textOf(page, '#import-list .unpassed .reason')) fail('a refused file is shown without its reason');
  await axeCheck(page, 'the import results');
  await shoot('import.png', { fullPage: true });
  await clickButton(page, '#import-confirm');
  await page.waitForSelector(peerRow('office'), WAIT);

  road('an empty archive: what happened and what to do, the number only on demand');
  await openImportPanel(page);
  await (await page.$('#import-file')).uploadFile(path.join(imports, 'empty.tar'));
  await clickButton(page, '#import-check:not([disabled])');
  const emptyFailure = await failureText(page);
  if (!/did not find the uploaded file/.test(emptyFailure.sentence) || /2000|error/i.test(emptyFailure.sentence)) {
    fail(`the empty archive is told as: ${emptyFailure.sentence}`);
  }
  if (!emptyFailure.technical.includes('20001201')) fail('the error number is not among the details');
  await dismissToasts(page);

  road('import by pasting a configuration');
  await openImportPanel(page);
  await page.type('#paste-name', 'pasted-office');
  await page.$eval('#paste-text', (area, text) => { area.value = text; area.dispatchEvent(new Event('input')); }, officeText);
  await clickButton(page, '#paste-check');
  await waitForText(page, '#import-list .passed', 'pasted-office.conf');
  await clickButton(page, '#import-confirm');
  await page.waitForSelector(peerRow('pasted-office'), WAIT);

  road('route rules: the issue\'s four wrong rules are refused in words, a good one is added, removal asks first');
  await (await (await page.waitForSelector(peerRow('Amsterdam 1'), WAIT)).$('[data-action="peer-settings"]')).click();
  await page.waitForSelector('#settings-form', WAIT);
  await page.click('#setting-local-access');
  await typeInto(page, '#setting-metric', '20');
  await page.keyboard.press('Enter');
  await waitForText(page, 'dialog[open] .dialog-message', 'Settings saved');
  await clickButton(page, '[data-action="add-route"]');
  for (const [family, dest] of [['4', 'fd00::/64'], ['4', 'hello/24'], ['4', '10.0.0.0/33'], ['6', '192.168.9.0/24']]) {
    await page.select('#route-family', family);
    await typeInto(page, '#route-dest', dest);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('#route-dest').getAttribute('aria-invalid') === 'true', WAIT);
  }
  if (calls.count('add_route')) fail('a wrong route rule was sent');
  await page.select('#route-family', '4');
  await typeInto(page, '#route-dest', '192.168.50.0/24');
  await page.type('#route-gateway', '10.7.0.1');
  await page.keyboard.press('Enter');
  await waitForText(page, '#route-table', '192.168.50.0/24');
  await waitForText(page, routeState('192.168.50.0/24'), 'Inactive while the tunnel is down');
  await clickButton(page, '[data-action="add-route"]');
  await typeInto(page, '#route-dest', '10.30.0.0/16');
  await page.keyboard.press('Enter');
  await waitForText(page, '#route-table', '10.30.0.0/16');
  await axeCheck(page, 'the routes dialog');
  await clickButton(page, routeButton('10.30.0.0/16', 'remove-route'));
  if (!(await confirmDialogText(page)).includes('10.30.0.0/16')) fail('the removal does not name the rule it removes');
  await pressDialogButton(page, 'Cancel');
  await waitForText(page, '#route-table', '10.30.0.0/16');
  await clickButton(page, routeButton('10.30.0.0/16', 'remove-route'));
  await confirmDialogText(page);
  await pressDialogButton(page, 'Remove rule');
  await page.waitForFunction(() => !document.querySelector('#route-table').textContent.includes('10.30.0.0/16'), WAIT);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('dialog[open]'), WAIT);
  if (await page.evaluate(() => document.activeElement.getAttribute('aria-label')) !== 'Routes and settings of Amsterdam 1') {
    fail('focus did not come back to the button that opened the dialog');
  }

  road('the keys of a peer: the server\'s key and the router\'s own, worked out by the router, to copy');
  await (await (await page.waitForSelector(peerRow('Amsterdam 1'), WAIT)).$('[data-action="peer-keys"]')).click();
  await page.waitForSelector('#server-public-key', WAIT);
  await page.waitForSelector('#router-public-key', WAIT);
  const peerKey = /option private_key '([^']*)'/.exec(sandbox.store().split("option name 'Amsterdam 1'")[1])[1];
  if (await textOf(page, '#router-public-key') !== pubkey(peerKey)) fail('the router\'s public key shown is not that of the peer\'s private key');
  await clickButton(page, 'dialog[open] [aria-label="Copy Public key of the server"]');
  await page.waitForFunction(() => document.querySelector('#server-public-key').parentElement.textContent.includes('Copied.'), WAIT);
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  if (copied !== await textOf(page, '#server-public-key')) fail('the copied key is not the one shown');
  await axeCheck(page, 'the keys dialog');
  await page.keyboard.press('Escape');

  road('Mullvad: a typed account number loses its blanks and dashes; a country is picked');
  await openGroup(page, 'Mullvad');
  await page.waitForSelector('#mullvad-form', WAIT);
  await page.type('#mullvad-account', '1234 5678-9012 3456');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#country-list', WAIT);
  const registration = fake.requestsTo('/wg/').pop();
  if (!registration || !registration.body.includes('account=1234567890123456')) fail(`Mullvad was sent: ${registration && registration.body}`);
  if (!await page.$eval('.country[data-country="Japan"] input', (input) => input.disabled)) fail('a country without servers can be ticked');
  await page.type('#country-filter', 'swe');
  await page.click('.country[data-country="Sweden"] input');
  await axeCheck(page, 'the Mullvad picker');
  await shoot('mullvad.png', { fullPage: true });
  await clickButton(page, '#country-add:not([disabled])');
  await page.waitForSelector(peerRow('Sweden_se-mma-wg-001'), WAIT);
  if (await rowCount(page) !== 3) fail('the Mullvad group does not hold Sweden\'s 3 relays');

  road('the keys of a Mullvad server: the router\'s key is the one it registered for the group');
  await (await (await page.waitForSelector(peerRow('Sweden_se-mma-wg-001'), WAIT)).$('[data-action="peer-keys"]')).click();
  await page.waitForSelector('#router-public-key', WAIT);
  const mullvadGroup = sandbox.call('get_group_list').groups.find((group) => group.group_name === 'Mullvad');
  if (await textOf(page, '#router-public-key') !== mullvadGroup.public_key) fail('the router\'s key shown is not the Mullvad group\'s');
  await waitForText(page, '#peer-keys', 'registered its public key with Mullvad');
  await page.keyboard.press('Escape');

  road('Mullvad after a reload: the picker comes back from the router with the countries in use ticked, nothing removed');
  const asked = fake.requests.length;
  await page.reload({ waitUntil: 'networkidle0' });
  await openGroup(page, 'Mullvad');
  await page.waitForSelector('#country-list', WAIT);
  if (!await page.$eval('.country[data-country="Sweden"]', (item) => item.querySelector('input').checked && item.textContent.includes('in use'))) {
    fail('the countries in use are not ticked and marked');
  }
  if (await page.$eval('.country[data-country="USA"] input', (input) => input.checked)) fail('a country not in use is ticked');
  if (fake.requests.length !== asked || calls.count('get_third_config') !== 1) fail('reopening the picker asked Mullvad again');
  if (await rowCount(page) !== 3) fail('reopening the picker changed the group');

  road('Mullvad: a new fetch asks first, naming what it removes; a refused one keeps the servers and says why');
  const registrations = fake.requestsTo('/wg/').length;
  await page.focus('#mullvad-account');
  await page.keyboard.press('Enter');
  if (!(await confirmDialogText(page)).includes('removes the 3 servers')) fail('the fetch does not say what it removes');
  await axeCheck(page, 'a confirmation');
  await pressDialogButton(page, 'Cancel');
  if (fake.requestsTo('/wg/').length !== registrations) fail('a cancelled fetch reached Mullvad');
  fake.set('/wg/', { body: 'KEY_LIMIT_REACHED\n' });
  await page.focus('#mullvad-account');
  await page.keyboard.press('Enter');
  await confirmDialogText(page);
  await pressDialogButton(page, 'Fetch and remove');
  const limit = await failureText(page);
  if (!/limit of devices/.test(limit.sentence)) fail(`the key limit is told as: ${limit.sentence}`);
  if (!/as many WireGuard keys as Mullvad allows/.test(limit.detail)) fail(`the router's words are not shown: ${limit.detail}`);
  await expectRowsAsBefore(page, sandbox, 'Mullvad', ['Sweden_se-got-wg-001', 'Sweden_se-got-wg-002', 'Sweden_se-mma-wg-001']);
  await dismissToasts(page);
  fake.reset();
  await page.focus('#mullvad-account');
  await page.keyboard.press('Enter');
  await page.waitForSelector('dialog[open], #work-panel:not([hidden])', WAIT);
  if (await page.$('dialog[open]')) await pressDialogButton(page, 'Fetch and remove');
  // The router's picker of before stands while the fetch runs: pick once
  // the fetch has emptied the group.
  await page.waitForFunction(() => document.querySelectorAll('#peer-table tbody tr').length === 0
    && !document.querySelector('#work-panel:not([hidden])'), WAIT);
  await page.waitForSelector('#country-list', WAIT);
  await tickOnly(page, ['Sweden', 'USA']);
  await clickButton(page, '#country-add:not([disabled])');
  await page.waitForFunction(() => document.querySelectorAll('#peer-table tbody tr').length === 5, WAIT);
  await page.waitForSelector('#country-list', WAIT);

  road('Mullvad: a pick that would take the tunnel\'s relay asks first, then is refused and told why');
  await (await (await page.waitForSelector(peerRow('Sweden_se-mma-wg-001'), WAIT)).$('[data-action="connect"]')).click();
  await waitForText(page, '#topbar-status', 'Sweden_se-mma-wg-001');
  const mullvadServers = storedPeersOf(sandbox, 'Mullvad').map((peer) => peer.name);
  await tickOnly(page, ['Switzerland']);
  await clickButton(page, '#country-add:not([disabled])');
  const replacing = await confirmDialogText(page);
  if (!replacing.includes('replaces the 5 servers') || !replacing.includes('1 server of Switzerland')) fail(`the pick says: ${replacing}`);
  await pressDialogButton(page, 'Replace servers');
  const relayInUse = await failureText(page);
  if (!/countries you picked do not hold.*tick its country too/.test(relayInUse.sentence) ||
      !/Sweden_se-mma-wg-001, whose relay is in none of the countries picked/.test(relayInUse.detail)) {
    fail(`the refused pick is told as: ${JSON.stringify(relayInUse)}`);
  }
  await expectRowsAsBefore(page, sandbox, 'Mullvad', mullvadServers);
  await dismissToasts(page);

  road('AzireVPN that stays silent: a progress panel with the step and the time, the rest waits, polling pauses, then the cause');
  await openGroup(page, 'AzireVPN');
  await axeCheck(page, 'the AzireVPN form');
  fake.set('/v2/locations', { silent: true });
  await page.type('#azire-account', 'router-owner');
  await page.type('#azire-password', 'provider secret');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#work-panel:not([hidden])', WAIT);
  const pollsBefore = calls.count('get_status');
  await waitForText(page, '#work-step', 'AzireVPN');
  await page.waitForFunction(() => document.querySelector('#work-time').textContent === '2 s', WAIT);
  if (!await page.$eval('#group-view', (view) => view.inert) || !await page.$eval('#group-nav', (view) => view.inert)) {
    fail('the group view and the sidebar stay live while the router is busy');
  }
  await axeCheck(page, 'the progress panel');
  await shoot('work.png');
  // curl gives up after 20 s.
  await page.waitForSelector('#work-panel[hidden]', { timeout: 40000 });
  const pollsAfter = calls.count('get_status');
  if (pollsAfter > pollsBefore + 1) fail(`the status was polled ${pollsAfter - pollsBefore} times during the work`);
  const silence = await failureText(page);
  if (!/AzireVPN did not answer in time/.test(silence.sentence) || silence.detail) fail(`the silent provider is told as: ${JSON.stringify(silence)}`);
  if (!silence.technical.includes('error 104') || !silence.technical.includes('AzireVPN did not answer in time.')) fail(`the details say: ${silence.technical}`);
  await pause(3000);
  if (calls.count('get_status') < pollsAfter + 1) fail('status polling did not resume after the work');
  await expectRowsAsBefore(page, sandbox, 'AzireVPN', []);
  await dismissToasts(page);
  fake.reset();

  road('AzireVPN answers: the servers come, the password leaves the form');
  await typeInto(page, '#azire-account', 'router-owner');
  await page.type('#azire-password', 'provider secret');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelectorAll('#peer-table tbody tr').length === 2, WAIT);
  if (await page.$eval('#azire-password', (input) => input.value)) fail('the provider password stays in the form');

  road('AzireVPN again with the same account and no password: a refill with the stored password, no new key');
  const registered = fake.requestsTo('/v2/ip').length;
  const listed = fake.requestsTo('/v2/locations').length;
  await page.focus('#azire-account');
  await page.keyboard.press('Enter');
  for (let waited = 0; fake.requestsTo('/v2/locations').length === listed; waited += 50) {
    if (waited > WAIT.timeout) fail('the refill did not reach AzireVPN');
    await pause(50);
  }
  await page.waitForSelector('#work-panel[hidden]', WAIT);
  if (fake.requestsTo('/v2/ip').length !== registered) fail('the refill registered a new key: the stored password was not used');
  await expectRowsAsBefore(page, sandbox, 'AzireVPN', AZIRE_SERVERS);

  road('AzireVPN under another account asks first; a failing provider is told by its cause and the servers stay');
  const locationRequests = fake.requestsTo('/v2/locations').length;
  await typeInto(page, '#azire-account', 'someone-else');
  await page.type('#azire-password', 'other secret');
  await page.keyboard.press('Enter');
  const another = await confirmDialogText(page);
  if (!another.includes('2 servers of the account “router-owner”')) fail(`the other account's sign-in says: ${another}`);
  await pressDialogButton(page, 'Cancel');
  if (fake.requestsTo('/v2/locations').length !== locationRequests) fail('a cancelled sign-in reached AzireVPN');
  const unreachable = `http://127.0.0.1:${await closedPort()}`;
  const faults = [
    { name: 'an answer that is no list', set: () => fake.set('/v2/locations', { status: 503, body: 'down for maintenance' }),
      sentence: /AzireVPN sent an answer the router cannot use/, detail: /list of locations was not JSON/ },
    { name: 'a closed port', set: () => sandbox.setStoreOption('azirevpn_api', unreachable),
      sentence: /AzireVPN could not be reached — check the router’s internet connection/, detail: /^$/ },
  ];
  const providerUrl = /option azirevpn_api '([^']*)'/.exec(sandbox.store())[1];
  for (const fault of faults) {
    fault.set();
    await typeInto(page, '#azire-account', 'someone-else');
    await page.type('#azire-password', 'other secret');
    await page.keyboard.press('Enter');
    await confirmDialogText(page);
    await pressDialogButton(page, 'Sign in and replace');
    const told = await failureText(page);
    if (!fault.sentence.test(told.sentence) || !fault.detail.test(told.detail)) fail(`${fault.name} is told as: ${JSON.stringify(told)}`);
    await expectRowsAsBefore(page, sandbox, 'AzireVPN', AZIRE_SERVERS);
    if (await page.$eval('#azire-account', (input) => input.value) !== 'router-owner') fail('the form does not show the account the router keeps');
    await dismissToasts(page);
    fake.reset();
    sandbox.setStoreOption('azirevpn_api', providerUrl);
  }

  road('a refill that would take the tunnel\'s server is refused: the owner is told why and nothing changes');
  await (await (await page.waitForSelector(peerRow('AzireVPN_se-sto'), WAIT)).$('[data-action="connect"]')).click();
  await waitForText(page, '#topbar-status', 'AzireVPN_se-sto');
  const locations = JSON.parse(fs.readFileSync(path.join(__dirname, 'providers/azirevpn-locations.json'), 'utf8'));
  locations.locations = locations.locations.filter((location) => location.name !== 'se-sto');
  fake.set('/v2/locations', { body: JSON.stringify(locations) });
  await page.focus('#azire-account');
  await page.keyboard.press('Enter');
  const inUse = await failureText(page);
  if (!/tunnel is running on a server of this group.*disconnect first/.test(inUse.sentence) ||
      !/AzireVPN_se-sto.*no longer lists/.test(inUse.detail)) fail(`the refused refill is told as: ${JSON.stringify(inUse)}`);
  await expectRowsAsBefore(page, sandbox, 'AzireVPN', AZIRE_SERVERS);
  await dismissToasts(page);
  fake.reset();

  road('connect: no answer yet, a handshake, then silence, each in the bar, the row and announced');
  const serverKey = /option public_key '([^']*)'/.exec(sandbox.store().split("option name 'Amsterdam 1'")[1])[1];
  const serverEnd = '198.51.100.7:51820';
  sandbox.recordHandshake(serverKey, serverEnd, null);
  await openGroup(page, 'Home VPN');
  await (await (await page.waitForSelector(peerRow('Amsterdam 1'), WAIT)).$('[data-action="connect"]')).click();
  await waitForText(page, '#toasts', 'Connecting to Amsterdam 1');
  await waitForText(page, '#tunnel-line', 'Connecting — no answer from the server yet');
  await waitForText(page, '#tunnel-state', 'Connecting');
  await waitForText(page, '#tunnel-announce', 'Connecting — no answer from the server yet · Amsterdam 1');
  await waitForText(page, '#topbar-status', 'Amsterdam 1');
  await waitForText(page, '[data-fact="ipv4"]', '10.7.0.2');
  sandbox.recordHandshake(serverKey, serverEnd, 12);
  await page.waitForFunction(() => /^Connected · handshake 1\d s ago$/.test(document.querySelector('#tunnel-line').textContent), WAIT);
  await waitForText(page, '#tunnel-announce', 'Tunnel: Connected');
  await waitForText(page, '[data-fact="in-use"]', serverEnd);
  sandbox.recordHandshake(serverKey, serverEnd, 400);
  await waitForText(page, '#tunnel-line', 'No answer from the server · last handshake 7 min ago');
  await waitForText(page, '#tunnel-state', 'No answer');
  await waitForText(page, '#tunnel-announce', 'No answer from the server');
  sandbox.recordHandshake(serverKey, serverEnd, 0);
  await waitForText(page, '#tunnel-state', 'Connected');
  await page.waitForFunction(() => document.querySelector('tr.active .peer-state') &&
    document.querySelector('tr.active .peer-state').textContent === 'Connected', WAIT);
  if ((await coveredButtons(page)).length) fail(`a message lies over buttons: ${await coveredButtons(page)}`);

  road('route rules while the tunnel runs: what the router made of each, a refused one with its reason');
  const amsterdam = storedPeersOf(sandbox, 'Home VPN').find((peer) => peer.name === 'Amsterdam 1');
  const homeId = sandbox.call('get_group_list').groups.find((group) => group.group_name === 'Home VPN').group_id;
  // A rule the page would not send, from another of the router's callers.
  sandbox.call('add_route', { group_id: homeId, peer_id: amsterdam.peer_id, route_flag: 4, dest: '10.0.0.0/40' });
  await (await (await page.waitForSelector(peerRow('Amsterdam 1'), WAIT)).$('[data-action="peer-settings"]')).click();
  await page.waitForSelector('#route-table', WAIT);
  await waitForText(page, routeState('192.168.50.0/24'), 'Active');
  await waitForText(page, routeState('10.0.0.0/40'), 'Refused: the prefix length is not a number from 0 to 32');
  await clickButton(page, '[data-action="add-route"]');
  await typeInto(page, '#route-dest', '10.40.0.0/16');
  await page.keyboard.press('Enter');
  await waitForText(page, routeState('10.40.0.0/16'), 'Active');
  await axeCheck(page, 'the routes dialog with the tunnel up');
  await shoot('routes.png');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('dialog[open]'), WAIT);
  await pause(3000);
  await dismissToasts(page);
  await axeCheck(page, 'a user group with the tunnel up');
  await shoot('main.png', { fullPage: true });

  road('the global proxy switch');
  await page.click('label.switch');
  await waitForText(page, '#toasts', 'Global proxy on');
  if (!/option global_proxy '1'/.test(sandbox.store())) fail('the proxy switch did not reach the store');

  road('a configuration file the router cannot read: the status poll says so once, naming the file');
  const ipv6Package = sandbox.file('etc/config/qxipv6');
  const ipv6Text = fs.readFileSync(ipv6Package);
  fs.writeFileSync(ipv6Package, "config switch 'unterminated\n");
  const unreadable = await failureText(page);
  if (!/could not read one of its configuration files/.test(unreadable.sentence) ||
      !unreadable.detail.includes('/etc/config/qxipv6') || !unreadable.technical.includes('error 31')) {
    fail(`an unreadable package is told as: ${JSON.stringify(unreadable)}`);
  }
  // Two more polls fail the same way.
  await pause(4500);
  if (await page.$$eval('#toasts .toast.error', (toasts) => toasts.length) !== 1) fail('a failing status poll is told more than once');
  fs.writeFileSync(ipv6Package, ipv6Text);
  await dismissToasts(page);
  await waitForText(page, '#tunnel-state', 'Connected');

  road('row buttons have names of their own, also for peers of one name');
  sandbox.call('add_config', { group_id: (await page.$eval('tr[data-group-id]', (row) => Number(row.dataset.groupId))),
    name: 'Amsterdam 1', address_v4: '10.7.0.3/32', private_key: genkey(), end_point: '198.51.100.8:51820',
    allowed_ips: '0.0.0.0/0', public_key: pubkey(genkey()), presharedkey_enable: false });
  await openGroup(page, 'Mullvad');
  await openGroup(page, 'Home VPN');
  await page.waitForFunction(() => document.querySelectorAll('#peer-table tbody tr').length === 4, WAIT);
  const names = await page.$$eval('#peer-table button', (buttons) => buttons.map((button) => button.getAttribute('aria-label') || button.textContent));
  const repeated = names.filter((name, index) => names.indexOf(name) !== index);
  if (repeated.length) fail(`buttons share a name: ${repeated.join(', ')}`);

  road('hundreds of peers: pages, search, sort, filter, a head that stays, no number broken');
  sandbox.writeUserGroup(77, 'Many', 300, 5000);
  await page.reload({ waitUntil: 'networkidle0' });
  await openGroup(page, 'Many');
  await page.waitForFunction(() => document.querySelectorAll('#peer-table tbody tr').length === 100, WAIT);
  await waitForText(page, '#peer-count', '1–100 of 300');
  await page.evaluate(() => window.scrollTo(0, 2500));
  await pause(100);
  const stuck = await page.evaluate(() => Math.round(document.querySelector('#peer-table thead th').getBoundingClientRect().top -
    document.querySelector('#page-head').getBoundingClientRect().bottom));
  if (Math.abs(stuck) > 1) fail(`the table head is ${stuck}px away from the top bar after scrolling`);
  await page.select('#peer-page', '2');
  await waitForText(page, '#peer-count', '201–300 of 300');
  await page.type('#peer-search', 'relay 12');
  await waitForText(page, '#peer-count', 'of 11 (300 peers in all)');
  await typeInto(page, '#peer-search', '');
  await page.select('#peer-place', 'country:Germany');
  await waitForText(page, '#peer-count', 'of 60 (300 peers in all)');
  await page.click('th [data-sort="name"]');
  await page.click('th [data-sort="name"]');
  if (await textOf(page, '#peer-table tbody tr strong') !== 'Many relay 297') fail('sorting by name, descending, does not start with relay 297');
  await axeCheck(page, 'a group of 300 peers');
  if ((await brokenNumbers(page)).length) fail(`numbers broken at desktop size: ${(await brokenNumbers(page)).slice(0, 3)}`);

  road('an ended session closes its dialog and shows the login');
  await openGroup(page, 'Home VPN');
  await clickButton(page, '[data-action="add-peer"]');
  await page.waitForSelector('dialog[open]', WAIT);
  const token = await page.evaluate(() => sessionStorage.getItem('wg_client.session'));
  await fetch(`${address}rpc`, { method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'logout', params: { session: token } }) });
  await page.waitForSelector('#login-view:not([hidden])', WAIT);
  if (await page.$('dialog[open]')) fail('a dialog stays over the login');
  await waitForText(page, '#login-message', 'session has ended');

  road('a phone-sized screen: cards, no overflow, no number broken');
  await page.setViewport(PHONE);
  await login(page, address, PASSWORD);
  await openGroup(page, 'Home VPN');
  await page.waitForSelector(peerRow('Amsterdam 1'), WAIT);
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  if (width > PHONE.width) fail(`the page is ${width}px wide, wider than a phone's ${PHONE.width}px`);
  await shoot('phone.png', { fullPage: true });
  await openGroup(page, 'Many');
  await page.waitForFunction(() => document.querySelectorAll('#peer-table tbody tr').length > 0, WAIT);
  const brokenOnPhone = await brokenNumbers(page);
  if (brokenOnPhone.length) fail(`numbers broken on a phone: ${brokenOnPhone.slice(0, 3)}`);

  road('dark mode by the system\'s choice');
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
  await page.setViewport(DESKTOP);
  await login(page, address, PASSWORD);
  await openGroup(page, 'Home VPN');
  await page.waitForSelector(peerRow('Amsterdam 1'), WAIT);
  await pause(3000);
  await axeCheck(page, 'a user group in dark mode');
  await shoot('dark.png', { fullPage: true });
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);

  road('stop the tunnel');
  await clickButton(page, '#tunnel-stop');
  await waitForText(page, '#tunnel-state', 'Disconnected');
  await waitForText(page, '#tunnel-announce', 'Tunnel disconnected.');
  await clickButton(page, '[aria-label="Routes and settings of Amsterdam 1 (198.51.100.7:51820)"]');
  await waitForText(page, routeState('10.40.0.0/16'), 'Inactive while the tunnel is down');
  await page.keyboard.press('Escape');

  const stored = sandbox.store();
  for (const wanted of ["option name 'Amsterdam 1'", "option name 'office'", "option name 'pasted-office'",
    "option dest '192.168.50.0'", "option group_name 'Home VPN'", "option default_metric '20'"]) {
    if (!stored.includes(wanted)) fail(`the store lacks ${wanted}`);
  }
  if (stored.includes("option dest '10.30.0.0'")) fail('the removed route rule is still stored');
  if (problems.length) fail(`the page reported problems:\n  ${problems.join('\n  ')}`);
  sandbox.log(`passed; screenshots in ${screenshots}`);
}

runBounded('page_test', 420, run);
