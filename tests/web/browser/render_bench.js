// render_bench.js - how fast the page draws a group of 5000 peers and
// answers a keystroke in its search, in headless chromium against
// `rpc-host serve` (run by `make bench`). The figures are medians of
// several runs, each reported with its target and as a ratio to it; the
// table of 50 peers drawn in the same run shows what the size costs.
// Usage: node render_bench.js BUILD_DIR SOURCE_DIR CHROMIUM
'use strict';

const { WAIT, login, openGroup, runBounded } = require('./harness.js');

const PASSWORD = 'bench password';
const PEERS = 5000;
const RUNS = 7;
const TARGETS = { render: 150, keystroke: 50 };

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The table's first drawing, from the peers in hand to the frame that
// shows them, timed in the page with the page's own code.
async function timeFirstRender(page, groupId) {
  return page.evaluate(async (group, runs) => {
    const rpc = await import('/rpc.js');
    const { peerTable } = await import('/peer_table.js');
    const asked = performance.now();
    const peers = (await rpc.call('get_config_list', { group_id: group })).peers;
    const answerMs = performance.now() - asked;
    const times = [];
    for (let run = 0; run < runs; run += 1) {
      const slot = document.createElement('div');
      document.querySelector('#group-view').append(slot);
      const app = { peerViews: new Map(), status: () => null };
      const noop = () => {};
      const started = performance.now();
      slot.append(peerTable(app, { group_id: group, group_name: 'bench' }, peers,
        { connect: noop, disconnect: noop, settings: noop, keys: noop, edit: noop, remove: noop }));
      void slot.offsetHeight;
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      times.push(performance.now() - started);
      slot.remove();
    }
    return { times, peers: peers.length, answerMs };
  }, groupId, RUNS);
}

// One character typed into the search of the group shown, to the frame
// that shows the rows it leaves.
async function timeKeystrokes(page, text) {
  return page.evaluate(async (typed) => {
    const search = document.querySelector('#peer-search');
    const times = [];
    for (const character of typed) {
      const started = performance.now();
      search.value += character;
      search.dispatchEvent(new Event('input', { bubbles: true }));
      void document.querySelector('#peer-table, #peer-table-none').offsetHeight;
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      times.push(performance.now() - started);
    }
    return times;
  }, text);
}

async function run(sandbox) {
  sandbox.writeUserGroup(81, 'Big', PEERS, 10000);
  sandbox.writeUserGroup(82, 'Small', 50, 20000);
  await sandbox.serve(PASSWORD);
  const browser = await sandbox.browser();
  const page = await browser.newPage();
  sandbox.page = page;
  await login(page, sandbox.address, PASSWORD);

  const opened = Date.now();
  await openGroup(page, 'Big');
  await page.waitForFunction(() => document.querySelectorAll('#peer-table tbody tr').length === 100, WAIT);
  const openMs = Date.now() - opened;

  const big = await timeFirstRender(page, 81);
  const small = await timeFirstRender(page, 82);
  const keystrokes = await timeKeystrokes(page, 'big relay 42');
  const render = median(big.times);
  const renderSmall = median(small.times);
  const keystroke = median(keystrokes);
  const worstKeystroke = Math.max(...keystrokes);
  const line = (what, ms, target) => `${what}: ${ms.toFixed(1)} ms (target ${target} ms, ${(ms / target).toFixed(2)} of it)${ms > target ? ' MISSED' : ''}`;
  sandbox.log(line(`first render of a ${big.peers}-peer group, median of ${RUNS}`, render, TARGETS.render));
  sandbox.log(`  the same for ${small.peers} peers: ${renderSmall.toFixed(1)} ms; ${big.peers} peers cost ${(render / renderSmall).toFixed(2)} times as much`);
  sandbox.log(line(`search keystroke, median of ${keystrokes.length}`, keystroke, TARGETS.keystroke));
  sandbox.log(line('  the slowest keystroke', worstKeystroke, TARGETS.keystroke));
  sandbox.log(`opening the group from the sidebar: ${openMs} ms, of which the router's answer to get_config_list takes about ${Math.round(big.answerMs)} ms`);
}

runBounded('render_bench', 300, run);
